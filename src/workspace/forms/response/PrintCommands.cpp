// The response window's Print menu.
#include "workspace/forms/response/ResponseCommands.h"

#include "capture/ReaderSettingsFile.h"
#include "capture/forms/Overprint.h"
#include "capture/forms/OverprintOutput.h"
#include "foundation/forms/ThemedDBGrid.h"
#include "foundation/services/MessageService.h"
#include "foundation/forms/QtServices.h"
#include "model/exam/ExamInfo.h"
#include "model/resfile/ResponseDocument.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/ini/IniFile.h"
#include "reports/PageFrame.h"
#include "reports/forms/ResponseReports.h"
#include "workspace/forms/response/ResponseWindow.h"

#include <QDate>
#include <QLocale>
#include <QMenu>
#include <QTableView>

namespace km {

// Both commands are methods of this class, so their lambdas capture `this`; the window owns the
// menu and its actions alike.
PrintCommands::PrintCommands(TMdiForm& window)
    : ResponseMenu(window, "mnuPrint", tr("&Print"), tr("Print Candidate Results"))
{
    command("mnuOptions", tr("&Reports"), tr("Print Reports"), QKeySequence(tr("Ctrl+P")), [this] { printReports(); });
    command("mnuOverprint", tr("Overprint Candidate Sheets"), {}, QKeySequence(tr("Ctrl+Shift+P")),
            [this] { overprintCandidateSheets(); });
}

void PrintCommands::printReports()
{
    // A false result ends the command before any report input is gathered.
    if (!m_window.EnsureScoresDefined())
        return;
    // Kept in a local variable because the report call works on it until it returns.
    ResponseReportsInput input = m_window.reportsInput();
    PrintResponseReports(input, &m_window);
}

void PrintCommands::overprintCandidateSheets()
{
    auto& document = m_window.document();
    const auto& settings = m_window.m_settings;
    auto& messages = m_window.m_messages;
    const TSheetDef& sheet = *document.SheetDef;
    const TExamInfo& exam = *document.ExamTree;
    OverprintInput input{sheet, document.table()};
    input.hasSelected = document.selectedCount() > 0;
    input.exam.number = exam.ExamNumber;
    input.exam.name = exam.ExamName;
    // The date counts days from 30 December 1899, so 45292 becomes 1 January 2024; the cast drops
    // any part of a day. A value of 0 means no date, and longDate is then left unset.
    if (exam.ExamDate != 0) {
        const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(exam.ExamDate));
        input.exam.longDate = toStored(QLocale().toString(date, QLocale::LongFormat));
    }
    input.candNoLabel = settings.CandNoLabel;
    input.candNameLabel = settings.CandNameLabel;
    input.font = reportFont(settings.BodyFont);
    input.alignFile = ReaderSettingsSource::current().file;
    auto* grid = m_window.dbgScannedData;
    // The grid pointer is captured by value, because the local variable ends with this method
    // while the grid itself belongs to the window.
    input.enableTable = [grid](bool enabled) { grid->setEnabled(enabled); };
    OverprintServices services{messages, {}, {}};
    services.runReport = [this, &messages](const OverprintBody& body, TPaperSize paper) {
        const auto& windowServices = m_window.m_services;
        // Stands in when the window was given no file picker, and lives as long as this one run of
        // the output.
        QtFilePicker own(&m_window);
        RunOverprintOutput(messages, windowServices.keys, windowServices.files ? *windowServices.files : own, body,
                           paper, &m_window);
    };
    // Both structures are moved into the dialog, so neither may be used below this line.
    TfrmOverprint dialog(std::move(services), std::move(input), &m_window);
    // The sheet's overprint geometry, read from the definition's own text.
    const ini::MemIniFile definition(sheet.DefinitionText);
    dialog.ovpSheet.SheetName = std::filesystem::path(sheet.FileName).stem().string();
    dialog.ovpSheet.SheetIniFile = sheet.FileName;
    dialog.ovpSheet.LoadFromIni(definition, dialog.ovpSheet.SheetName, messages);
    dialog.exec();
}

} // namespace km
