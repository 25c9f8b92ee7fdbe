// The spin edit for extended-precision numbers with its own button pair
// (TRTSpinEdit, TRTSpinButton) and the auto-repeating speed button they use;
// TFSpinEdit (FSpin.h) shares the edit base.
#pragma once

#include "foundation/SpinEdit.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <string>

class QTimer;

namespace km {

class RegionalSettings;

// A speed button that, held down, clicks again after 400 ms and then every
// 100 ms while it stays down under the mouse; a short click clicks once, on
// release.
class TTimerSpeedButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Direction { Up, Down };
    explicit TTimerSpeedButton(Direction direction, QWidget* parent = nullptr);

    bool ShowFocusRect = false;
    bool AllowTimer = false;

    // The repeat timer: null until the first press with repeat allowed.
    QTimer* repeatTimer() const noexcept { return m_repeatTimer; }
    // One tick of the repeat timer (public so tests need not wait for it).
    void timerExpired();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Direction m_direction;
    QTimer* m_repeatTimer = nullptr;
};

// An up button over a down button; each click and each auto-repeat of one
// raises OnUpClick or OnDownClick. Arrow keys click the button of their
// direction, Space the focused one.
class TRTSpinButton : public QWidget {
    Q_OBJECT
public:
    explicit TRTSpinButton(QWidget* parent = nullptr);

    TTimerSpeedButton* FUpButton;
    TTimerSpeedButton* FDownButton;
    TTimerSpeedButton* focusedButton() const noexcept { return m_focused; }
    void setFocusedButton(TTimerSpeedButton* button);
    // The control that takes the focus when a button is pressed.
    QPointer<QWidget> FocusControl;

signals:
    void OnUpClick();
    void OnDownClick();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void adjustButtons();
    TTimerSpeedButton* m_focused;
};

// What both spin edits share: the button at the right edge, the key filter,
// Up and Down stepping, the refusal of paste and cut without the editor.
class TSpinEditBase : public QLineEdit {
    Q_OBJECT
public:
    explicit TSpinEditBase(QWidget* parent = nullptr);

    bool EditorEnabled = true;
    TRTSpinButton* button() const noexcept { return m_button; }
    // The decimal separator comes from these settings (the user's by default).
    void setRegionalSettings(const RegionalSettings& settings) { m_regional = &settings; }

    virtual bool IsValidChar(char key) const = 0;
    virtual void UpClick() = 0;
    virtual void DownClick() = 0;

protected:
    std::string decimalSeparator() const;
    // Up and Down step; true when the key goes no further.
    virtual bool arrowKeysConsumed() const = 0;
    // Enter: true when it was handled (reformatted) rather than refused.
    virtual bool enterPressed() { return false; }
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TRTSpinButton* m_button;
    const RegionalSettings* m_regional;
};

// Extended-precision numbers shown with a fixed number of decimals.
class TRTSpinEdit : public TSpinEditBase {
    Q_OBJECT
public:
    explicit TRTSpinEdit(QWidget* parent = nullptr);

    double Increment = 1;
    double MinValue = 0;
    double MaxValue = 0;
    int decimalPlaces() const noexcept { return m_decimalPlaces; }
    void setDecimalPlaces(int places);
    std::string LastText;

    // Value texts pass through these on the way in and out (Sender, Value).
    std::function<void(TRTSpinEdit*, std::string&)> OnGetValue;
    std::function<void(TRTSpinEdit*, std::string&)> OnSetValue;

    double Value() const;
    void setValue(double value);

    bool IsValidChar(char key) const override;
    void UpClick() override;
    void DownClick() override;

signals:
    void OnButtonClick(bool down);
    void OnChange();

protected:
    bool arrowKeysConsumed() const override { return true; }
    bool enterPressed() override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    RTSpinValueRules rules() const;
    void textWasChanged(const QString& text);
    int m_decimalPlaces = 0;
};

} // namespace km
