// "Align Overprinting": the operator prints a test page with the sheet's
// alignment marks onto a pre-printed sheet and corrects the printer's two
// offsets and two scales, by clicking in a picture where the marks came out
// or by entering the values; OK stores them with the reader settings.
#pragma once

#include "capture/overprint/OvpAlign.h"
#include "capture/overprint/OvpPrint.h"
#include "foundation/forms/BaseForm.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace km {

class MessageService;
namespace canvas {
class ReportCanvas;
}

// One test page to print: drawn by `body` on the sheet's paper.
struct AlignTestJob {
    std::string printer;
    std::string tray; // empty: the printer's own choice
    TPaperSize paper = TPaperSize::psA4;
    std::function<void(canvas::ReportCanvas&)> body;
};

struct OvpAlignServices {
    MessageService& messages;
    // The installed printers and a printer's paper trays.
    std::function<std::vector<std::string>()> printers;
    std::function<std::vector<std::string>(const std::string&)> trays;
    // Prints the test page; an Error says why it could not.
    std::function<void(const AlignTestJob&)> printTestPage;
};

// The system's printers through CUPS; the test page goes to the chosen
// printer on the sheet's paper, unscaled.
OvpAlignServices SystemAlignServices(MessageService& messages);
void PrintAlignmentTestPage(const AlignTestJob& job);

// One of the two pictures: the paper, the reference line and the mark,
// moved by what the alignment does; a click reports where.
class AlignPicture final : public QWidget {
    Q_OBJECT
public:
    AlignPicture(const OvpAlignVisuals& visuals, QWidget* parent = nullptr);
    void setShift(PixelShift shift);
    PixelRect unmovedMark() const;
    std::function<void(int, int)> onClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const OvpAlignVisuals& m_visuals;
    PixelShift m_shift;
};

class TfrmOvpAlign : public TfrmBase {
    Q_OBJECT
public:
    // Tray mode is on when the title is not empty.
    TfrmOvpAlign(TOverprintPrint& ovp, std::string title, OvpAlignServices services, QWidget* parent = nullptr);

    QLabel* lblLastAlignedPrinter;
    QComboBox* cobPrinters;
    QLabel* lblTrays;
    QComboBox* cobTrays;
    QTabWidget* pcAdjust;
    QLabel* lblDescription;
    AlignPicture* pbOffset;
    AlignPicture* pbScale;
    QLabel* lblPMarkPos;
    QLabel* lblSMarkPos;
    QLabel* lblTMarkPos;
    QSpinBox* speXStart;
    QSpinBox* speYStart;
    QDoubleSpinBox* speXScale;
    QDoubleSpinBox* speYScale;
    QPushButton* btnReset;
    QLabel* lblProgress;
    QPushButton* bPrint;
    QPushButton* bDone;
    QPushButton* bCancel;
    QPushButton* btnHelp;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* visualPage();
    QWidget* numericPage();
    void FormActivate();
    void cobPrintersChange();
    void cobseChange();
    void ShowValues();
    void ReadControls();
    void StoreValues();
    void bPrintClick();
    void bDoneClick();
    void btnResetClick();
    void pbOffsetMouseDown(int x, int y);
    void pbScaleMouseDown(int x, int y);

    TOverprintPrint& m_ovp;
    const TOverprintSheet& m_sheet;
    OvpAlignVisuals m_visuals;
    OvpAlignServices m_services;
    bool m_trayMode;
    bool m_changed = false;
    bool m_updating = false;
    bool m_shown = false;
};

// Runs the dialog for the component; true when the operator confirmed
// changed values and they were saved. EOvpErr without a sheet; a sheet
// whose geometry fails its checks shows them and opens nothing.
bool AlignOverprinting(TOverprintPrint& ovp, const std::string& title, OvpAlignServices services,
                       const std::filesystem::path& programFile, QWidget* parent = nullptr);

} // namespace km
