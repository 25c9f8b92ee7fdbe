// "Overprint Candidate Sheets": prints the chosen candidates of the open
// response file, one pre-printed sheet each, where the sheet definition
// places every item.
#pragma once

#include "capture/overprint/OverprintRun.h"
#include "capture/overprint/OvpPrint.h"
#include "capture/overprint/OvpSheet.h"
#include "foundation/forms/BaseForm.h"
#include "platform/canvas/CanvasTypes.h"

#include <filesystem>
#include <functional>
#include <string>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace km {

class MessageService;
class Progress;
class TfraButtons;
struct TSheetDef;
namespace dbase {
class Table;
}
namespace canvas {
class ReportCanvas;
}

// Draws the run's pages on the canvas it is given.
using OverprintBody = std::function<void(canvas::ReportCanvas&)>;

struct OverprintServices {
    MessageService& messages;
    // Lets the operator choose printer, preview or file and prints the body
    // there; the sheet's paper size is given. Tests draw into a recording.
    std::function<void(const OverprintBody&, TPaperSize)> runReport;
    // The printer alignment; without one the dialog "Align Overprinting"
    // runs on the system's printers.
    std::function<void(TOverprintPrint&)> alignPrinter;
};

struct OverprintInput {
    OverprintInput(const TSheetDef& theSheet, dbase::Table& theTable) : sheet(theSheet), table(theTable) {}

    const TSheetDef& sheet;
    dbase::Table& table;         // the window's working table
    bool hasSelected = false;    // the window has selected candidates
    OverprintExam exam;
    std::string candNoLabel;
    std::string candNameLabel;
    canvas::Font font;           // the report body font
    std::filesystem::path alignFile; // the reader settings file
    // Disables (false) and enables (true) the window's table controls.
    std::function<void(bool)> enableTable;
};

class TfrmOverprint : public TfrmBase {
    Q_OBJECT
public:
    TfrmOverprint(OverprintServices services, OverprintInput input, QWidget* parent = nullptr);

    TOverprintSheet ovpSheet;
    TOverprintPrint ovpOverprint;

    QPushButton* btnAlign;
    QGroupBox* rgpCandidates;
    QRadioButton* rbAllCandidates;
    QRadioButton* rbSelectedCandidates;
    QGroupBox* rgpOrder;
    QRadioButton* rbOrderFirst;
    QRadioButton* rbOrderSecond;
    QGroupBox* grpSort[2];
    QRadioButton* rbAllSort[2];
    QRadioButton* rbSingleSort[2];
    QCheckBox* chkBySort[2];
    QLineEdit* edtSort[2];
    TfraButtons* fraButtons;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void applySortRule(int group);
    void btnAlignClick();
    void fraButtonsbtnOKClick();
    OverprintChoice choice() const;

    OverprintServices m_services;
    OverprintInput m_input;
    int m_groupField[2] = {0, 0};
    bool m_shown = false;
};

} // namespace km
