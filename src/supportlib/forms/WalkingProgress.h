// The marquee bar: a gradient wave that keeps moving across the bar while
// work without a known end goes on, ticked by a thread of its own.
#pragma once

#include <QImage>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace km::qm {

class TtwWalkingProgress;

// Sleeps for the bar's interval, then hands one Advance to the GUI thread
// without waiting for it (at most one is pending), until asked to end.
class TtwWalkingThread final {
public:
    TtwWalkingThread(TtwWalkingProgress& bar, int interval);
    ~TtwWalkingThread(); // asks the thread to end and joins it; never waits on the GUI

private:
    void run();
    TtwWalkingProgress& m_bar;
    const int m_interval;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_end = false;
    std::thread m_thread;
};

class TtwWalkingProgress final : public QWidget {
    Q_OBJECT
public:
    explicit TtwWalkingProgress(QWidget* parent = nullptr);
    ~TtwWalkingProgress() override;

    // While loading, Active only stores its setting; endLoading applies it.
    void beginLoading();
    void endLoading();

    bool Active() const;
    void setActive(bool active);
    std::uint32_t BackColor() const noexcept { return m_backColor; }
    void setBackColor(std::uint32_t colour);
    std::uint32_t ForeColor() const noexcept { return m_foreColor; }
    void setForeColor(std::uint32_t colour);
    int Interval() const noexcept { return m_interval; }
    void setInterval(int milliseconds);
    std::int16_t Step() const noexcept { return m_step; }
    void setStep(std::int16_t step);

    int position() const noexcept { return m_position; }
    // One tick (GUI thread).
    void Advance();
    // How many ticks have been carried out since creation.
    int ticks() const noexcept { return m_ticks; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TtwWalkingThread;
    void postAdvance();
    void restartIfActive();
    void dropPicture();

    bool m_loading = false;
    bool m_storedActive = false;
    std::uint32_t m_backColor = 0xF79577;
    std::uint32_t m_foreColor = 0x621C06;
    int m_interval = 30;
    std::int16_t m_step = 3;
    int m_position = 0;
    int m_ticks = 0;
    QImage m_picture;
    std::atomic<bool> m_advancePending {false};
    std::unique_ptr<TtwWalkingThread> m_thread;
};

} // namespace km::qm
