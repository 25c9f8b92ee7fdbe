// The splash and About window.
#include "supportlib/forms/SplashAbout.h"

#include "foundation/services/MessageService.h"
#include "platform/Error.h"
#include "platform/folders/FolderSource.h"
#include "supportlib/Library.h"
#include "supportlib/forms/RichText.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include <array>

namespace km::qm {

namespace {

// Runs the splash and About window from creation to deletion, with one shared reference to the
// window now open. ShowSplashAboutWindow frees the earlier window, fills in texts and shows the
// new one; the first show loads the picture and places the lines. The credits label's timer
// scrolls the text and lets the helper move the window after the mouse, while mouse moves over the
// picture advance the hidden sequence. Fades handle events while they wait, so the window can be
// deleted during one, and FadeOut checks for that before closing it.
QPointer<TqmSplashAbout>& splashReference()
{
    static QPointer<TqmSplashAbout> splash;
    return splash;
}

// The hidden credits, kept scrambled in the library's data and unscrambled
// only when the mouse sequence asks for them.
constexpr std::size_t kHiddenTextSize = 589;
constexpr char kHiddenKey = 0x5A;
// Runs at compile time. Text beyond the array's size is cut, and a shorter one is padded with
// spaces changed in the same way: 'K' (0x4B) is stored as 0x11, a padding space (0x20) as 0x7A.
consteval std::array<char, kHiddenTextSize> scrambled(const char* text)
{
    std::array<char, kHiddenTextSize> bytes {};
    std::size_t i = 0;
    for (; text[i] != '\0' && i < kHiddenTextSize; ++i)
        bytes[i] = static_cast<char>(text[i] ^ kHiddenKey);
    for (; i < kHiddenTextSize; ++i)
        bytes[i] = static_cast<char>(' ' ^ kHiddenKey);
    return bytes;
}
constexpr auto kHiddenText = scrambled(
    "Kestramark\r\n\r\nMarked by hand, checked by machine.\r\n\r\n"
    "Thanks to everyone who filled in a bubble with a soft pencil,\r\n"
    "to every reader that kept a sheet straight,\r\n"
    "and to the people who answered C when in doubt.\r\n\r\n"
    "Built with care by the Kestramark team.\r\n");

std::string unscrambledHiddenText()
{
    std::string text(kHiddenText.size(), ' ');
    for (std::size_t i = 0; i < kHiddenText.size(); ++i)
        text[i] = static_cast<char>(kHiddenText[i] ^ kHiddenKey);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// A colour in the classic 0x00BBGGRR encoding.
QColor colourOf(std::int32_t colour)
{
    // Red sits in the low byte: 0x00FF8000 gives red 0, green 128, blue 255. The top byte is
    // ignored, and the unsigned type keeps sign bits out of the shifts.
    const auto bits = static_cast<std::uint32_t>(colour);
    return QColor(static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0xFF), static_cast<int>((bits >> 16) & 0xFF));
}

void applyTextColour(Library& library, QLabel& label, const char* key)
{
    const auto value = configNumber(library.GetConfigValue(key));
    if (!value)
        return;
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colourOf(*value));
    label.setPalette(palette);
}

QLabel* makeLine(QWidget* parent, const char* name, int left, int top)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->move(left, top);
    return label;
}

} // namespace

// -- TScrollingLabel -------------------------------------------------------

TScrollingLabel::TScrollingLabel(QWidget* parent) : QLabel(parent), m_timer(this)
{
    m_textHeight = height();
    connect(&m_timer, &QTimer::timeout, this, &TScrollingLabel::TimerTick);
}

void TScrollingLabel::TimerTick()
{
    SetScrollPos(m_scrollPos - 1);
    // Starting a running timer restarts its interval, so the next tick is counted from here.
    m_timer.start();
    if (onScroll)
        onScroll();
}

void TScrollingLabel::SetScrollPos(int position)
{
    m_scrollPos = wrappedScrollPosition(position, m_textHeight, height());
    update();
}

void TScrollingLabel::SetDelay(int milliseconds)
{
    if (milliseconds > 0) {
        m_timer.setInterval(milliseconds);
        m_timer.start();
    } else {
        m_timer.stop();
        m_scrollPos = 0;
    }
}

void TScrollingLabel::SetTextHeight(int height)
{
    // Zero asks for the height to be measured and leaves the position alone; another value is
    // taken as given, and the text is sent to the label's lower edge.
    if (height == 0) {
        measure();
        return;
    }
    m_textHeight = height;
    SetScrollPos(this->height());
}

void TScrollingLabel::setCreditsText(const QString& text)
{
    setText(text);
    measure();
}

void TScrollingLabel::measure()
{
    // The text's own line breaks only, no wrapping.
    const QFontMetrics metrics(font());
    m_textHeight = metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, text()).height();
}

void TScrollingLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // The measured height belongs to one font. CreateCreditsLabel sets its font after the text,
    // and this brings the height up to date.
    if (event->type() == QEvent::FontChange)
        measure();
}

void TScrollingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    const QRect area = rect().adjusted(0, m_scrollPos, 0, m_scrollPos);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text());
}

// -- TqmSplashHelper -------------------------------------------------------

void TqmSplashHelper::FollowMouse()
{
    // The pointer and the window position are both in screen coordinates, and the step is added to
    // the current position. The credits label's tick calls this, so without that label the window
    // stays put.
    const QPoint pointer = QCursor::pos();
    const Point step = followMouseStep({pointer.x(), pointer.y()}, {m_splash.x(), m_splash.y()}, m_splash.width(),
                                       m_splash.height());
    m_splash.move(m_splash.x() + step.x, m_splash.y() + step.y);
}

void TqmSplashHelper::MouseMoved(Point pointer)
{
    // The rule is given the present count along with the pointer. The count grows by one per
    // accepted move and is not reset, so the stages at 8 and 16 run once each.
    if (!advancesHiddenSequence(m_count, pointer, m_splash.width(), m_splash.height()))
        return;
    ++m_count;
    if (m_count == 8) {
        // Stored first, so that a credits label made by the next call starts with the hidden text;
        // an existing one takes it at once.
        m_splash.setCreditsText(unscrambledHiddenText());
        m_splash.SetCreditsVisible(true);
        m_splash.SetButtonVisible(false);
    }
    if (m_count == 16)
        PlayHiddenSound();
}

void TqmSplashHelper::PlayHiddenSound()
{
    if (const auto wave = Library::instance().resourceData("HiddenSound"))
        m_sound.play(*wave);
}

// -- TqmSplashAbout --------------------------------------------------------

TqmSplashAbout::TqmSplashAbout(Library& library, std::int32_t flags, const SplashTexts& texts, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint), m_library(library), m_flags(flags),
      m_fadeInterval(library.GetConfigNumber("SplashFadeInterval", 500)), m_creditsText(texts.credits),
      m_pictureResource(texts.pictureResource), m_buttonAction(texts.buttonAction), m_helper(*this)
{
    setObjectName(QStringLiteral("TqmSplashAbout"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(11);
    arial.setBold(true);
    setFont(arial);
    QPalette white = palette();
    white.setColor(QPalette::WindowText, Qt::white);
    setPalette(white);

    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(0, 0, kSplashWidth, kSplashHeight);
    // Without tracking, Qt reports moves only while a button is held, and the hidden sequence
    // would miss plain movement.
    Image->setMouseTracking(true);
    Image->installEventFilter(this);
    lblSplashCopyright = makeLine(this, "lblSplashCopyright", 179, 341);
    lblVersion = makeLine(this, "lblVersion", 179, 359);
    lblModules = makeLine(this, "lblModules", 376, 359);
    lblBetaInfo = makeLine(this, "lblBetaInfo", 179, 307);

    lblClose = new QLabel(QStringLiteral("X"), this);
    lblClose->setObjectName(QStringLiteral("lblClose"));
    QFont black(QStringLiteral("Arial Black"));
    black.setPixelSize(16);
    black.setBold(true);
    lblClose->setFont(black);
    lblClose->setAttribute(Qt::WA_TranslucentBackground);
    lblClose->adjustSize();
    lblClose->move(kSplashWidth - 16, -1);
    lblClose->installEventFilter(this);

    btnComponents = new QPushButton(this);
    btnComponents->setObjectName(QStringLiteral("btnComponents"));
    btnComponents->setGeometry(47, 340, 75, 25);
    QFont plain(QStringLiteral("Arial"));
    plain.setPixelSize(11);
    btnComponents->setFont(plain);
    connect(btnComponents, &QPushButton::clicked, this, &TqmSplashAbout::btnComponentsClick);

    // The picture label sets the window's size. This comes before SetCreditsVisible, since
    // CreateCreditsLabel works out its defaults from the width and height.
    setFixedSize(Image->size());

    lblSplashCopyright->setText(toQ(texts.copyright));
    lblVersion->setText(toQ(texts.version));
    lblBetaInfo->setText(toQ(texts.beta));
    lblModules->setText(toQ(texts.modules));
    // No layout manages these labels, so each is sized to its text here, or a long one would be
    // cut off.
    for (auto* label : {lblSplashCopyright, lblVersion, lblBetaInfo, lblModules})
        label->adjustSize();
    SetCreditsVisible((flags & kSplashCredits) != 0);
    SetButtonVisible((flags & kSplashButton) != 0);
}

TqmSplashAbout::~TqmSplashAbout() = default;

void TqmSplashAbout::showEvent(QShowEvent* event)
{
    // The setup runs on the first show only. The focused widget is noted before the window takes
    // the focus, for CloseSplash to give it back.
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_returnFocus = QApplication::focusWidget();
        FormShow();
    }
    QDialog::showEvent(event);
    if (isAboutBox()) {
        activateWindow();
        setFocus(Qt::ActiveWindowFocusReason);
    }
}

bool TqmSplashAbout::isAboutBox() const noexcept
{
    return (m_flags & kSplashClickCloses) != 0;
}

void TqmSplashAbout::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the About box as a click does, and so does Enter unless
    // it presses the focused button; no key reaches the window behind.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    const int key = event->key();
    if (plain && (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        // SplashClick does nothing without the click flag, so a plain splash swallows these keys.
        // QDialog's own Escape handling, which would hide the window without CloseSplash, is not
        // reached.
        SplashClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TqmSplashAbout::FormShow()
{
    const auto picture = m_library.resourceData(m_pictureResource.empty() ? "SplashImage" : m_pictureResource);
    QPixmap pixmap;
    if (picture && pixmap.loadFromData(reinterpret_cast<const uchar*>(picture->data()), static_cast<uint>(picture->size()), "PNG"))
        Image->setPixmap(pixmap);
    // The layout rule reads its numbers through the lambda and needs the version text's width in
    // pixels, so the texts and font must be set by now.
    const auto lines = layoutSplashLines(
        [this](std::string_view name, std::int32_t fallback) { return m_library.GetConfigNumber(name, fallback); },
        lblVersion->fontMetrics().horizontalAdvance(lblVersion->text()));
    const std::pair<QLabel*, Point> placed[] = {
        {lblBetaInfo, lines.beta}, {lblSplashCopyright, lines.copyright}, {lblVersion, lines.version}, {lblModules, lines.modules}};
    for (const auto& [label, at] : placed) {
        label->move(at.x, at.y);
        applyTextColour(m_library, *label, "SplashTextColor");
    }
    lblClose->setVisible((m_flags & kSplashClickCloses) != 0 && (m_flags & kSplashNoCloseMark) == 0);
}

void TqmSplashAbout::Fade(int from, int to, int duration)
{
    // Events handled in the loop can delete this window; the pointer then turns null, and no
    // member may be touched.
    QPointer<TqmSplashAbout> self(this);
    QElapsedTimer timer;
    timer.start();
    std::int64_t elapsed = 0;
    do {
        // Capping gives the last step the exact end: in a 300 ms fade a reading of 312 counts as
        // 300, sets the final opacity and ends the loop.
        elapsed = std::min<std::int64_t>(timer.elapsed(), duration);
        SetAlpha(fadeAlpha(from, to, elapsed, duration));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!self)
            return;
        if (elapsed < duration)
            QThread::msleep(5);
    } while (elapsed < duration);
}

void TqmSplashAbout::SetAlpha(int alpha)
{
    setWindowOpacity(alpha >= 255 ? 1.0 : alpha / 255.0);
}

void TqmSplashAbout::FadeIn()
{
    // m_fadingIn stays set, so a window fades in at most once, and not at all when FadeOut has
    // begun.
    if (m_fadingIn || m_closing)
        return;
    m_fadingIn = true;
    // Transparent before show(), or the window would flash up at full opacity.
    SetAlpha(0);
    show();
    Fade(0, 255, kFadeMilliseconds);
}

void TqmSplashAbout::FadeOut()
{
    // Fading handles events, so a second click can arrive here midway; the flag makes it return.
    if (m_closing)
        return;
    m_closing = true;
    QPointer<TqmSplashAbout> self(this);
    Fade(255, 0, kFadeMilliseconds);
    if (self)
        CloseSplash();
}

void TqmSplashAbout::CloseSplash()
{
    hide();
    // Deletion waits for the event loop, because this can run inside the window's own mouse or key
    // handler.
    deleteLater();
    // Cleared at once, so that currentSplash() stops returning a window awaiting deletion; a newer
    // window's reference is left alone.
    if (splashReference() == this)
        splashReference() = nullptr;
    if (isAboutBox() && m_returnFocus && m_returnFocus->isVisible()) {
        m_returnFocus->window()->activateWindow();
        m_returnFocus->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void TqmSplashAbout::SplashClick()
{
    if ((m_flags & kSplashClickCloses) == 0)
        return;
    if ((m_flags & kSplashFadeIn) != 0)
        FadeOut();
    else
        CloseSplash();
}

void TqmSplashAbout::btnComponentsClick()
{
    // Exceptions must not pass through Qt's signal delivery, so they end in a message box, such as
    // the one for unbalanced rich text in ShowCreditsDialog.
    try {
        (m_buttonAction ? m_buttonAction : &ShowCreditsDialog)(this);
    } catch (const std::exception& e) {
        libraryMessages().show(MessageType::Error, e.what(), {MessageButton::OK}, kNoHelpContext);
    }
}

void TqmSplashAbout::setCreditsText(const std::string& text)
{
    m_creditsText = text;
    if (m_credits)
        m_credits->setCreditsText(toQ(text));
}

void TqmSplashAbout::SetCreditsVisible(bool on)
{
    if (!on) {
        // Deleting the label ends its timer too, and with it the mouse following; the null pointer
        // lets a later call make a new one.
        delete m_credits;
        m_credits = nullptr;
        return;
    }
    if (!m_credits)
        CreateCreditsLabel();
    m_credits->setCreditsText(toQ(m_creditsText));
}

void TqmSplashAbout::CreateCreditsLabel()
{
    if (m_credits)
        return;
    m_credits = new TScrollingLabel(this);
    m_credits->setObjectName(QStringLiteral("lblCredits"));
    m_credits->setWordWrap(true);
    m_credits->setAttribute(Qt::WA_TranslucentBackground);
    const int w = width();
    const int h = height();
    // The defaults fill the upper right part: in a 600 by 400 window, left 300, top 8, width 284,
    // height 184.
    m_credits->setGeometry(m_library.GetConfigNumber("SplashCreditsLeft", w / 2), m_library.GetConfigNumber("SplashCreditsTop", 8),
                           m_library.GetConfigNumber("SplashCreditsWidth", w / 2 - 16),
                           m_library.GetConfigNumber("SplashCreditsHeight", h / 2 - 16));
    m_credits->SetTextHeight(m_library.GetConfigNumber("SplashCreditsTextHeight", 0));
    m_credits->SetScrollPos(m_library.GetConfigNumber("SplashCreditsStartPosition", m_credits->height()));
    m_credits->SetDelay(m_library.GetConfigNumber("SplashCreditsDelay", 20));
    m_credits->setCreditsText(QString());
    QFont courier(QStringLiteral("Courier New"));
    courier.setPointSize(7);
    m_credits->setFont(courier);
    applyTextColour(m_library, *m_credits, "SplashCreditsTextColor");
    m_credits->installEventFilter(this);
    m_credits->onScroll = [this] { m_helper.FollowMouse(); };
    // A child made after its window is shown stays hidden until this call, as when the hidden
    // sequence creates the label.
    m_credits->show();
}

void TqmSplashAbout::SetButtonVisible(bool on)
{
    btnComponents->setVisible(on);
    if (!on)
        return;
    const auto caption = m_library.GetConfigValue("SplashButtonText");
    if (!caption.empty())
        btnComponents->setText(toQ(caption));
    const QRect current = btnComponents->geometry();
    btnComponents->setGeometry(m_library.GetConfigNumber("SplashButtonLeft", current.left()),
                               m_library.GetConfigNumber("SplashButtonTop", current.top()),
                               m_library.GetConfigNumber("SplashButtonWidth", current.width()),
                               m_library.GetConfigNumber("SplashButtonHeight", current.height()));
}

bool TqmSplashAbout::eventFilter(QObject* watched, QEvent* event)
{
    // A release over a watched widget counts as a click and stops here, even when the click flag
    // is off.
    if (event->type() == QEvent::MouseButtonRelease) {
        SplashClick();
        return true;
    }
    if (watched == Image && event->type() == QEvent::MouseMove) {
        const auto position = static_cast<QMouseEvent*>(event)->position().toPoint();
        m_helper.MouseMoved({position.x(), position.y()});
    }
    return QDialog::eventFilter(watched, event);
}

// -- the window's life -----------------------------------------------------

TqmSplashAbout* currentSplash()
{
    return splashReference().data();
}

void freeSplash()
{
    if (auto* splash = splashReference().data()) {
        // This deletes at once, unlike CloseSplash, so it must not be called from the window's own
        // event handlers.
        splashReference() = nullptr;
        delete splash;
    }
}

void ShowSplashAboutWindow(Library& library, std::intptr_t owner, std::int32_t flags, const SplashTexts& texts)
{
    requireApplication();
    freeSplash();
    const ApplicationWindowGuard guard(owner);
    const TTvVersionInfo host(folders::systemFolderSource().programFile());
    if (!host.HasBlock())
        throw Error("The program file has no version information");
    SplashTexts shown = texts;
    if (shown.copyright.empty())
        shown.copyright = versionValue(host, "LegalCopyright").value_or(std::string());
    if (shown.version.empty())
        shown.version = versionValue(host, "FileVersion").value_or(std::string());
    auto* splash = new TqmSplashAbout(library, flags, shown, applicationWindow());
    // Set before showing, because FadeIn handles events and code run meanwhile may ask for the
    // current window.
    splashReference() = splash;
    if (const auto* screen = QGuiApplication::primaryScreen())
        splash->move(screen->geometry().center() - splash->rect().center());
    if ((flags & kSplashFadeIn) != 0)
        splash->FadeIn();
    else
        splash->show();
}

void HideSplashAboutWindow(std::int32_t fade)
{
    auto* splash = currentSplash();
    if (!splash)
        return;
    // Only the lowest bit counts: 1 and 3 fade, 0 and 2 close at once.
    if ((fade & 1) != 0)
        splash->FadeOut();
    else
        splash->CloseSplash();
}

void ShowCreditsDialog(void* splash)
{
    auto& library = Library::instance();
    TqmDialog form(static_cast<QWidget*>(splash));
    form.setObjectName(QStringLiteral("TqmCreditsForm"));
    form.resize(500, 394);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    form.setFont(tahoma);
    form.setWindowTitle(toQ(library.GetConfigValue("SplashButtonText")));
    auto* layout = new QVBoxLayout(&form);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* reCredits = new QTextEdit(&form);
    reCredits->setObjectName(QStringLiteral("reCredits"));
    reCredits->setReadOnly(true);
    reCredits->setFrameShape(QFrame::NoFrame);
    reCredits->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without the resource the dialog opens empty; unbalanced rich text raises an Error before the
    // dialog is shown.
    if (const auto credits = library.resourceData("SplashCredits"))
        loadRichText(*reCredits->document(), *credits);
    layout->addWidget(reCredits, 1);
    auto* panel = new QWidget(&form);
    panel->setFixedHeight(35);
    auto* buttons = new QHBoxLayout(panel);
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("Ok"), panel);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setFixedSize(75, 25);
    QObject::connect(ok, &QPushButton::clicked, &form, &QDialog::accept);
    buttons->addWidget(ok);
    layout->addWidget(panel);
    form.exec();
}

} // namespace km::qm
