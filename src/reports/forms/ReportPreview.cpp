// The report preview window.
#include "reports/forms/ReportPreview.h"

#include "platform/canvas/PangoFontMetrics.h"
#include "platform/canvas/PngSink.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>

namespace km {

namespace {

// Shows a report one page at a time, as a bitmap drawn at the current zoom. Buttons, page keys and
// callers go through showPage and setZoom, which clamp the request, store it in m_current or
// m_zoom and call render. render draws the page and ends in updateControls, so labels and button
// states follow those two fields. m_current counts from zero, while page numbers passed in or
// displayed count from one.
constexpr double kScreenDpi = 96;
// Must stay in ascending order: the zoom buttons search it by bisection, and its first and last
// entries are the limits in setZoom.
constexpr std::array<int, 7> kZoomSteps = {25, 50, 75, 100, 150, 200, 300};

QPushButton* button(QWidget* parent, QHBoxLayout* row, const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    row->addWidget(b);
    return b;
}

} // namespace

TfrmReportPreview::TfrmReportPreview(std::vector<canvas::Page> pages, std::shared_ptr<canvas::FontCatalog> fonts,
    std::function<void()> print, QWidget* parent)
    : TfrmBase("TfrmReportPreview", parent), m_pages(std::move(pages)), m_fonts(std::move(fonts)),
      m_print(std::move(print))
{
    setWindowTitle(QStringLiteral("Report Preview"));
    // render dereferences m_fonts, so a catalog has to be in place before the call at the end of
    // this constructor.
    if (!m_fonts)
        m_fonts = canvas::PangoFontMetrics().catalog();
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    layout->addLayout(bar);
    m_first = button(this, bar, "btnFirst", "|<");
    m_prior = button(this, bar, "btnPrior", "<");
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("lblPage"));
    bar->addWidget(m_pageLabel);
    m_next = button(this, bar, "btnNext", ">");
    m_last = button(this, bar, "btnLast", ">|");
    m_zoomOut = button(this, bar, "btnZoomOut", "-");
    m_zoomLabel = new QLabel(this);
    m_zoomLabel->setObjectName(QStringLiteral("lblZoom"));
    bar->addWidget(m_zoomLabel);
    m_zoomIn = button(this, bar, "btnZoomIn", "+");
    bar->addStretch();
    QPushButton* printButton = button(this, bar, "btnPrint", "&Print");
    printButton->setVisible(bool(m_print));
    QPushButton* close = button(this, bar, "btnClose", "&Close");

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scrPage"));
    // Created without a parent because setWidget hands it to the scroll area, which then owns it.
    m_image = new QLabel;
    m_image->setObjectName(QStringLiteral("imgPage"));
    m_scroll->setWidget(m_image);
    m_scroll->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_scroll, 1);

    connect(m_first, &QPushButton::clicked, this, [this] { showPage(1); });
    connect(m_prior, &QPushButton::clicked, this, [this] { showPage(currentPage() - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { showPage(currentPage() + 1); });
    connect(m_last, &QPushButton::clicked, this, [this] { showPage(pageCount()); });
    connect(m_zoomIn, &QPushButton::clicked, this, [this] {
        // Finds the first step above the current zoom: 100 gives 150, and so does 110 set through
        // setZoom. At 300 there is none and nothing happens.
        const auto it = std::upper_bound(kZoomSteps.begin(), kZoomSteps.end(), m_zoom);
        if (it != kZoomSteps.end())
            setZoom(*it);
    });
    connect(m_zoomOut, &QPushButton::clicked, this, [this] {
        // Finds the first step not below the current zoom and takes the one before it: 100 goes to
        // 75, and 110 finds 150 and goes back to 100.
        const auto it = std::lower_bound(kZoomSteps.begin(), kZoomSteps.end(), m_zoom);
        if (it != kZoomSteps.begin())
            setZoom(*(it - 1));
    });
    connect(printButton, &QPushButton::clicked, this, [this] {
        if (m_print)
            m_print();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // The page keys turn pages wherever the focus is in the window.
    const std::pair<QKeySequence, std::function<void()>> pageKeys[] = {
        {QKeySequence(Qt::Key_PageDown), [this] { showPage(currentPage() + 1); }},
        {QKeySequence(Qt::Key_PageUp), [this] { showPage(currentPage() - 1); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { showPage(1); }},
        {QKeySequence(Qt::CTRL | Qt::Key_End), [this] { showPage(pageCount()); }},
    };
    // The shortcuts work even while the matching button is disabled, so they rely on showPage to
    // clamp: Page Down on the last page just draws it again.
    for (const auto& [keys, turn] : pageKeys) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, turn);
    }
    resize(900, 1000);
    render();
}

QImage TfrmReportPreview::pageImage() const
{
    const QPixmap pixmap = m_image->pixmap();
    return pixmap.toImage();
}

void TfrmReportPreview::showPage(int number)
{
    // Without pages the upper bound below would be 0, under the lower bound 1, which std::clamp
    // does not allow.
    if (m_pages.empty())
        return;
    m_current = std::clamp(number, 1, pageCount()) - 1;
    render();
}

void TfrmReportPreview::setZoom(int percent)
{
    // Values between the steps are kept: 110 stays 110, while 10 becomes 25 and 500 becomes 300.
    m_zoom = std::clamp(percent, kZoomSteps.front(), kZoomSteps.back());
    render();
}

void TfrmReportPreview::render()
{
    if (!m_pages.empty()) {
        // Zoom works by changing the drawing resolution, not by stretching a bitmap: 150 percent
        // draws at 96 * 150 / 100 = 144 dpi, so text stays sharp.
        const auto png = canvas::renderPagePng(m_pages[std::size_t(m_current)], kScreenDpi * m_zoom / 100.0, *m_fonts);
        QImage image;
        image.loadFromData(png.data(), int(png.size()), "PNG");
        m_image->setPixmap(QPixmap::fromImage(image));
        // The scroll area does not resize its widget by default, so the label takes the image's
        // size here and the scroll range follows.
        m_image->resize(image.size());
    } else {
        m_image->clear();
    }
    updateControls();
}

void TfrmReportPreview::updateControls()
{
    const int count = pageCount();
    m_pageLabel->setText(count == 0 ? QStringLiteral("No pages")
                                    : QStringLiteral("Page %1 of %2").arg(currentPage()).arg(count));
    m_zoomLabel->setText(QStringLiteral("%1%").arg(m_zoom));
    // With no pages m_current and count are both 0, so these two tests and the two below all fail
    // and the four page buttons are disabled.
    m_first->setEnabled(m_current > 0);
    m_prior->setEnabled(m_current > 0);
    m_next->setEnabled(m_current + 1 < count);
    m_last->setEnabled(m_current + 1 < count);
    m_zoomIn->setEnabled(m_zoom < kZoomSteps.back());
    m_zoomOut->setEnabled(m_zoom > kZoomSteps.front());
}

} // namespace km
