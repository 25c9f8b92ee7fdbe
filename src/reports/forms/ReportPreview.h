// "Report Preview": the pages of a report drawn as images, with page
// navigation, zoom and a print button.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "platform/canvas/Page.h"

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;

namespace km {

namespace canvas {
class FontCatalog;
}

class TfrmReportPreview : public TfrmBase {
    Q_OBJECT
public:
    // `print` sends the report to a printer; without one the button is hidden.
    TfrmReportPreview(std::vector<canvas::Page> pages, std::shared_ptr<canvas::FontCatalog> fonts,
        std::function<void()> print = {}, QWidget* parent = nullptr);

    int pageCount() const noexcept { return int(m_pages.size()); }
    int currentPage() const noexcept { return m_current + 1; }
    int zoomPercent() const noexcept { return m_zoom; }
    // The image of the page shown.
    QImage pageImage() const;

    void showPage(int number);
    void setZoom(int percent);

private:
    void render();
    void updateControls();

    std::vector<canvas::Page> m_pages;
    std::shared_ptr<canvas::FontCatalog> m_fonts;
    std::function<void()> m_print;
    int m_current = 0;
    int m_zoom = 100;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_image = nullptr;
    QLabel* m_pageLabel = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QPushButton* m_first = nullptr;
    QPushButton* m_prior = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_last = nullptr;
    QPushButton* m_zoomIn = nullptr;
    QPushButton* m_zoomOut = nullptr;
};

} // namespace km
