// The splash and About window: a picture with four lines, scrolling credits,
// a close mark and a button, faded in and out.
#pragma once

#include "supportlib/Configuration.h"
#include "supportlib/HiddenSound.h"
#include "supportlib/SplashRules.h"
#include "supportlib/forms/QmForms.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

namespace km::qm {

class Library;
class TqmSplashAbout;

// A label whose text is drawn `scrollPos` pixels down (up when negative),
// moved up one pixel per tick of its timer.
class TScrollingLabel final : public QLabel {
    Q_OBJECT
public:
    explicit TScrollingLabel(QWidget* parent);

    void TimerTick();
    void SetScrollPos(int position);
    void SetDelay(int milliseconds);
    void SetTextHeight(int height);
    void setCreditsText(const QString& text);

    int scrollPos() const noexcept { return m_scrollPos; }
    int textHeight() const noexcept { return m_textHeight; }
    int delay() const { return m_timer.isActive() ? m_timer.interval() : 0; }

    std::function<void()> onScroll;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void measure();
    QTimer m_timer;
    int m_scrollPos = 0;
    int m_textHeight = 0;
};

// The hidden mouse sequence of the splash window.
class TqmSplashHelper final {
public:
    explicit TqmSplashHelper(TqmSplashAbout& splash) : m_splash(splash) {}
    ~TqmSplashHelper() { StopSound(); }
    void FollowMouse();
    void MouseMoved(Point pointer);
    int count() const noexcept { return m_count; }
    // The bundle's "HiddenSound", looping until StopSound or the window goes.
    void PlayHiddenSound();
    void StopSound() { m_sound.stop(); }
    bool soundStarted() const noexcept { return m_sound.started(); }

private:
    TqmSplashAbout& m_splash;
    int m_count = 0;
    LoopingSound m_sound;
};

struct SplashTexts {
    std::string copyright;
    std::string version;
    std::string beta;
    std::string modules;
    std::string credits;
    std::string pictureResource;
    SplashButtonProc buttonAction = nullptr;
};

class TqmSplashAbout final : public QDialog {
    Q_OBJECT
public:
    TqmSplashAbout(Library& library, std::int32_t flags, const SplashTexts& texts, QWidget* parent);
    ~TqmSplashAbout() override;

    void FadeIn();
    void FadeOut();
    void CloseSplash();
    void SetAlpha(int alpha);
    void SetCreditsVisible(bool on);
    void SetButtonVisible(bool on);
    void setCreditsText(const std::string& text);
    void SplashClick();

    std::int32_t flags() const noexcept { return m_flags; }
    TScrollingLabel* creditsLabel() const noexcept { return m_credits; }
    TqmSplashHelper& helper() noexcept { return m_helper; }
    int fadeInterval() const noexcept { return m_fadeInterval; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    // Clicks close the window: it is the About box, which takes the keys
    // while it is up and gives them back to the window it came over.
    bool isAboutBox() const noexcept;
    void Fade(int from, int to, int duration);
    void CreateCreditsLabel();
    void btnComponentsClick();

    Library& m_library;
    std::int32_t m_flags;
    bool m_fadingIn = false;
    bool m_closing = false;
    bool m_shownOnce = false;
    int m_fadeInterval;
    std::string m_creditsText;
    std::string m_pictureResource;
    SplashButtonProc m_buttonAction;
    TqmSplashHelper m_helper;
    TScrollingLabel* m_credits = nullptr;
    QPointer<QWidget> m_returnFocus;
    QLabel* Image;
    QLabel* lblSplashCopyright;
    QLabel* lblVersion;
    QLabel* lblModules;
    QLabel* lblBetaInfo;
    QLabel* lblClose;
    QPushButton* btnComponents;
};

// The window shown now; null when closed.
TqmSplashAbout* currentSplash();
// Frees an open window, then shows a new one (faded in with flag 1). Raises
// when the host has no version information.
void ShowSplashAboutWindow(Library& library, std::intptr_t owner, std::int32_t flags, const SplashTexts& texts);
void HideSplashAboutWindow(std::int32_t fade);
// Frees a window still open (unload).
void freeSplash();

// The credits dialog: the default button action.
void ShowCreditsDialog(void* splash);

} // namespace km::qm
