// The marquee bar.
#include "supportlib/forms/WalkingProgress.h"

#include "supportlib/MarqueeRules.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <chrono>

namespace km::qm {

namespace {

constexpr int kGradientBands = 255;

QColor qColour(const Rgb& rgb)
{
    return QColor(rgb.red, rgb.green, rgb.blue);
}

} // namespace

// m_thread is declared last, so the mutex, the condition variable and m_end exist before run
// starts on the new thread.
TtwWalkingThread::TtwWalkingThread(TtwWalkingProgress& bar, int interval)
    : m_bar(bar), m_interval(interval), m_thread([this] { run(); })
{
}

TtwWalkingThread::~TtwWalkingThread()
{
    {
        std::lock_guard lock(m_lock);
        // m_end changes under the lock, so run cannot test it as false, miss the notification and
        // sleep out its whole interval.
        m_end = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void TtwWalkingThread::run()
{
    std::unique_lock lock(m_lock);
    while (!m_end) {
        // The wait returns true only when m_end is set, which cuts the interval short. A timeout
        // returns false and yields one tick; a spurious wake-up goes back to waiting.
        if (m_wake.wait_for(lock, std::chrono::milliseconds(m_interval), [this] { return m_end; }))
            break;
        m_bar.postAdvance();
    }
}

TtwWalkingProgress::TtwWalkingProgress(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // the bar never erases its background
    resize(150, 16);
}

// Stops the ticking thread before the members it uses go away. During loading setActive only
// stores the setting, and then m_thread, declared last and so destroyed first, joins the thread.
TtwWalkingProgress::~TtwWalkingProgress()
{
    setActive(false);
}

void TtwWalkingProgress::postAdvance()
{
    // Coalesced: a tick waits for the GUI thread only as a pending event.
    if (m_advancePending.exchange(true))
        return;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the repaint, so a tick that falls due while Advance paints can queue the
        // next event instead of being dropped.
        m_advancePending = false;
        Advance();
    }, Qt::QueuedConnection);
}

void TtwWalkingProgress::beginLoading()
{
    m_loading = true;
    m_storedActive = Active();
}

void TtwWalkingProgress::endLoading()
{
    // Cleared first, because setActive only stores its value while m_loading is set.
    m_loading = false;
    setActive(m_storedActive);
}

bool TtwWalkingProgress::Active() const
{
    return m_loading ? m_storedActive : m_thread != nullptr;
}

void TtwWalkingProgress::setActive(bool active)
{
    if (m_loading) {
        m_storedActive = active;
        return;
    }
    if (active && !m_thread)
        m_thread = std::make_unique<TtwWalkingThread>(*this, m_interval);
    else if (!active)
        m_thread.reset();
}

// A thread keeps the interval it was built with, so a new interval needs a new thread. The reset
// joins the old one before the next starts, so two never tick the bar at once.
void TtwWalkingProgress::restartIfActive()
{
    if (m_thread) {
        m_thread.reset();
        m_thread = std::make_unique<TtwWalkingThread>(*this, m_interval);
    }
}

void TtwWalkingProgress::dropPicture()
{
    // A null image matches no drawable size, so the next paintEvent builds the wave again in the
    // current colours.
    m_picture = QImage();
    update();
}

void TtwWalkingProgress::setBackColor(std::uint32_t colour)
{
    if (colour == m_backColor)
        return;
    m_backColor = colour;
    dropPicture();
    restartIfActive();
}

void TtwWalkingProgress::setForeColor(std::uint32_t colour)
{
    if (colour == m_foreColor)
        return;
    m_foreColor = colour;
    dropPicture();
    restartIfActive();
}

void TtwWalkingProgress::setInterval(int milliseconds)
{
    if (milliseconds == m_interval)
        return;
    m_interval = milliseconds;
    restartIfActive();
}

void TtwWalkingProgress::setStep(std::int16_t step)
{
    if (step == m_step)
        return;
    m_step = step;
    restartIfActive();
}

void TtwWalkingProgress::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_picture = QImage();
    restartIfActive();
}

void TtwWalkingProgress::Advance()
{
    m_position = advancedPosition(m_position, m_step);
    ++m_ticks;
    repaint();
}

void TtwWalkingProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.state |= QStyle::State_Sunken;
    frame.lineWidth = 1;
    frame.midLineWidth = 0;
    style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const int w = inner.width();
    const int h = inner.height();
    if (w <= 0 || h <= 0)
        return;
    if (m_picture.size() != QSize(w, h)) {
        m_picture = QImage(w, h, QImage::Format_RGB32);
        QPainter wave(&m_picture);
        const Rgb back = rgbOfColour(m_backColor);
        const Rgb fore = rgbOfColour(m_foreColor);
        for (const auto& band : DrawGradient(w / 2, kGradientBands, back, fore))
            wave.fillRect(band.left, 0, band.right - band.left, h, qColour(band.colour));
        // The second half takes the remainder, so an odd width leaves no gap: w = 147 gives 73 and
        // 74 columns.
        for (const auto& band : DrawGradient(w - w / 2, kGradientBands, fore, back))
            wave.fillRect(w / 2 + band.left, 0, band.right - band.left, h, qColour(band.colour));
    }
    // The picture is drawn in two pieces so that it wraps: with w = 148 and d = 10, columns 0 to
    // 137 land at offset 10 and columns 138 to 147 fill the left edge.
    const int d = waveOffset(m_position, w);
    painter.drawImage(QPoint(inner.left() + d, inner.top()), m_picture, QRect(0, 0, w - d, h));
    if (d > 0)
        painter.drawImage(QPoint(inner.left(), inner.top()), m_picture, QRect(w - d, 0, d, h));
}

} // namespace km::qm
