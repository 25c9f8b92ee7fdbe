// The File menu's exports of the main window: each checks the active
// response file's answer key before its dialog opens.
#include "workspace/forms/main/MainWindow.h"

#include "foundation/services/MessageService.h"
#include "foundation/files/TvPaths.h"
#include "model/resfile/ResponseDocument.h"
#include "model/scores/ExamScoresTable.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "platform/ini/IniFile.h"
#include "reports/ReportRunContext.h"
#include "reports/exports/CustomerExport.h"
#include "reports/forms/CertaintyScoreExportDialog.h"
#include "reports/forms/CustomExportDialog.h"
#include "reports/forms/ResponseExportDialog.h"
#include "workspace/forms/response/ResponseWindow.h"

#include <QAction>

namespace km {

// The actions must already exist under these object names, since each is looked up by name once,
// here. Each trigger then goes through runCommand to the body written for that action.
void TfrmMain::connectExportCommands()
{
    // The body is copied into the connection because this helper ends with the method while the
    // connection lives on. The form is looked up at each trigger, not here, so a command works on
    // whichever file is current then and does nothing when there is none.
    const auto command = [this](const char* name, auto body) {
        connect(findChild<QAction*>(QString::fromLatin1(name)), &QAction::triggered, this, [this, body] {
            runCommand([this, body] {
                if (auto* form = ActiveResponseForm())
                    body(form->document());
            });
        });
    };
    // The two custom exports' dialogs read the file through these.
    const auto exportInput = [this](ResponseDocument& doc, ini::CustomIniFile& settingsFile,
                                 CandidateRowSource& rows) {
        // The settings file and the rows come from the caller, whose locals last until the export
        // returns; made in here, they would be gone before the dialog used them. Of the selection
        // only its presence is passed on: a count of 0 gives false, 3 gives true.
        return ExportDialogInput{m_services.settings, settingsFile,
            IsIniWritable(m_services.settings.SettingsFile, false), doc.scoringList, *doc.ExamTree, *doc.SheetDef,
            rows, doc.FileBaseName(), doc.SelectedCount > 0};
    };
    const auto exportServices = [this] {
        return ExportDialogServices{m_services.messages, m_services.files, m_services.prompt, m_services.regional,
            m_services.clock};
    };

    // The two helpers are captured by value, as they are locals of this method and the command
    // runs long after it has returned.
    command("mnuFileExport", [this, exportInput, exportServices](ResponseDocument& doc) {
        // An empty scoring list ends the command before the settings file or the table is touched.
        if (doc.scoringList.count() == 0) {
            m_services.messages.show(MessageType::Error,
                "You must must have scanned some sheets before using this option.", {MessageButton::OK},
                kNoHelpContext);
            return;
        }
        ini::IniFile settingsFile(m_services.settings.SettingsFile);
        DbaseCandidateRows rows(doc.table());
        ExportCustomFile(exportInput(doc, settingsFile, rows), exportServices(), this);
    });
    command("mnuFileExportResponses", [this](ResponseDocument& doc) {
        if (doc.scoringList.count() == 0) {
            m_services.messages.show(MessageType::Error,
                "You must must have defined scores and scanned some data before using this option",
                {MessageButton::OK}, kNoHelpContext);
            return;
        }
        // Must outlive the input below, which is handed the rows and used until the export
        // returns.
        DbaseCandidateRows rows(doc.table());
        ResponseExportInput input{m_services.settings, m_services.messages, m_services.files, progress(),
            m_services.regional, doc.scoringList, *doc.ExamTree, *doc.SheetDef, rows, doc.paths().dbf};
        ExportResponses(input, this);
    });
    // The customer format the sheet names.
    command("mnuCustomExport", [this](ResponseDocument& doc) {
        DbaseCandidateRows rows(doc.table());
        // Built before the input that takes it, and kept as a local so that it lasts through the
        // run.
        ReportRunContext context(m_services.settings, doc.scoringList, *doc.ExamTree, *doc.SheetDef, rows,
            progress(), m_services.clock);
        // Const, unlike in the two dialog exports, so nothing can be written through this object.
        const ini::IniFile settingsFile(m_services.settings.SettingsFile);
        CustomerExportInput input{context, settingsFile, m_services.messages, m_services.files,
            m_services.settings.DatabaseFolder, doc.paths().res};
        RunCustomerExport(input);
    });
    command("mnuExportSAScores", [this, exportInput, exportServices](ResponseDocument& doc) {
        // Same input and services as mnuFileExport; only the function called at the end differs.
        ini::IniFile settingsFile(m_services.settings.SettingsFile);
        DbaseCandidateRows rows(doc.table());
        ExportCertaintyScores(exportInput(doc, settingsFile, rows), exportServices(), this);
    });
}

} // namespace km
