// The report dialog wired to the program's services.
#include "reports/forms/ResponseReports.h"

#include "foundation/services/Clock.h"
#include "foundation/services/RegionalSettings.h"
#include "foundation/services/Shell.h"
#include "foundation/files/TvPaths.h"
#include "foundation/forms/QtServices.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportFields.h"
#include "model/scores/ExamScoresTable.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/PangoFontMetrics.h"
#include "platform/ini/IniFile.h"
#include "reports/ReportRunContext.h"
#include "reports/printed/StandardReportWriters.h"
#include "reports/forms/HistogramOptionsDialog.h"
#include "reports/forms/BreakdownOptionsDialog.h"
#include "reports/forms/CandidateListLayoutsDialog.h"
#include "reports/forms/CertaintyMarkingOptionsDialog.h"
#include "reports/forms/ItemAnalysisOptionsDialog.h"
#include "reports/forms/ReportOptionDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include <memory>

namespace km {

namespace {

// Pumps events while a report runs; the main window's hint line and gauge
// show the page lines when the window has them.
class PumpingProgress final : public Progress {
public:
    // Both widgets are looked up by object name from the top-level window. m_shown is built only
    // when both exist, so a window with just one of them shows nothing. With a null parent m_shown
    // stays empty too; the hint and gauge calls then do nothing, while pump still works.
    explicit PumpingProgress(QWidget* parent)
    {
        // window() climbs to the top-level ancestor, so a parent nested deep in the main window
        // finds the same widgets.
        QWidget* main = parent ? parent->window() : nullptr;
        auto* hintLabel = main ? main->findChild<QLabel*>(QStringLiteral("lblHint")) : nullptr;
        auto* gauge = main ? main->findChild<QProgressBar*>(QStringLiteral("ggeProgress")) : nullptr;
        if (hintLabel && gauge)
            m_shown = std::make_unique<QtProgress>(*hintLabel, *gauge);
    }
    void hint(std::string_view text) override
    {
        if (m_shown)
            m_shown->hint(text);
    }
    void gaugeShow(int maximum) override
    {
        if (m_shown)
            m_shown->gaugeShow(maximum);
    }
    void gaugeSet(int position) override
    {
        if (m_shown)
            m_shown->gaugeSet(position);
    }
    void gaugeStep(int by) override
    {
        if (m_shown)
            m_shown->gaugeStep(by);
    }
    void gaugeHide() override
    {
        if (m_shown)
            m_shown->gaugeHide();
    }
    // Pending events, clicks included, are handled in the middle of the run, so a handler can run
    // while a report is still working.
    void pump() override { QApplication::processEvents(); }
    bool cancelled() const override { return false; }

private:
    std::unique_ptr<QtProgress> m_shown;
};

} // namespace

// The switch has no default, so a compiler can warn when a new kind is not handled. Breakdown,
// CorrectAnswers and Audit are given the whole run context rather than `options`; a change to
// `options` alone does not reach them through their arguments.
void ShowReportOptions(ReportOptionsKind kind, TReportOptions& options, ReportRunContext& context,
    const ReportOptionsServices& services, QWidget* parent)
{
    ini::CustomIniFile& settingsFile = services.settingsFile;
    const bool writable = services.writable;
    const TSystemRec& settings = context.settings;
    // Turns the page callback into one without arguments. It holds `services` by reference, so it
    // must not be kept after this call.
    const auto showScoreOptions = [&services] { services.showOptionsPage("Certainty Marking"); };
    switch (kind) {
    case ReportOptionsKind::Histogram:
        ShowHistogramOptions(settingsFile, writable, options, services.messages, parent);
        return;
    case ReportOptionsKind::CertaintyMarking:
        ShowCertaintyMarkingOptions({settingsFile, writable, options, settings.CandNoLabel, settings.CandNameLabel,
                                        context.sheet.Info.CMBonus},
            {services.messages, services.regional, showScoreOptions}, parent);
        return;
    case ReportOptionsKind::PerformanceBreakdown:
        ShowBreakdownOptionsForRun(settingsFile, writable, context, services.messages, services.files, parent);
        return;
    case ReportOptionsKind::CorrectAnswers:
    // Both kinds share one dialog, which is passed `kind` to tell them apart.
    case ReportOptionsKind::Audit:
        ShowAnswersOrAuditOptions(kind, settingsFile, writable, context, services.messages, parent);
        return;
    case ReportOptionsKind::CandidateListing:
        // The field list is built anew each time the dialog opens, from the sheet and
        // context.root. The percentage flag is worked out from context.root as well.
        ShowCandidateListingOptions(settingsFile,
            BuildReportFieldList(context.root, &context.sheet, settings.CandNoLabel, settings.CandNameLabel, false,
                context.sheet.Info.CM),
            options, settings.CandNoLabel, settings.CandNameLabel, isPercentageRange(context.root),
            {services.messages, services.prompt}, parent);
        return;
    case ReportOptionsKind::ItemAnalysis:
        ShowItemAnalysisOptions(settingsFile, options, context, services.messages, parent);
        return;
    // Returns without showing a dialog.
    case ReportOptionsKind::None:
        return;
    }
}

// The input, the services and the objects behind them are locals of this function, tied together
// by reference. This holds because the dialog is modal: ShowPrintReports returns only when it is
// closed, and the locals go after that. A dialog that outlived this call would be left with
// dangling references.
void PrintResponseReports(ResponseReportsInput& in, QWidget* parent)
{
    ini::IniFile settingsFile(in.settings.SettingsFile);
    // Asked once and used twice: it decides whether the report dialog gets a settings file at all,
    // and it is the flag handed to the options dialogs.
    const bool writable = IsIniWritable(in.settings.SettingsFile, false);
    DbaseCandidateRows rows(in.candidates);
    // An unwritable settings file is passed as a null pointer, while the writers and the options
    // dialogs below still get the opened file itself.
    PrintReportsInput input{in.settings, in.scoring, in.root, in.sheet, rows, in.responseFileName, in.hasSelected,
        "Kestramark - " + in.responseFileName, in.memory, writable ? &settingsFile : nullptr, in.responseFile};

    QtFilePicker files(parent);
    QtTextPrompt prompt(parent);
    XdgShell shell;
    SystemClock clock;
    PumpingProgress progress(parent);
    canvas::PangoFontMetrics metrics;
    const ReportWriters writers = StandardReportWriters(settingsFile);
    // The catalogue comes from `metrics`, so `metrics` has to be declared first. The two callbacks
    // left empty here that lead to option dialogs are set by name below.
    PrintReportsServices services{in.messages, in.keys, files, shell, progress, clock, writers, metrics,
        metrics.catalog(), {}, {}, print::listPrinters, {}, {}};
    services.showReportingOptions = [&in] { in.showOptionsPage("Reporting"); };
    // Declared before the callback that refers to it. It uses the same picker, prompt and message
    // service as the rest of this run.
    const ReportOptionsServices optionServices{
        settingsFile, writable, in.messages, systemRegionalSettings(), files, prompt, in.showOptionsPage};
    // Captures by reference, so `optionServices` and `parent` are read when the user asks for
    // options, not now. It is valid only until this function returns.
    services.showOptions = [&](ReportOptionsKind kind, TReportOptions& options, ReportRunContext& context) {
        ShowReportOptions(kind, options, context, optionServices, parent);
    };
    ShowPrintReports(input, services, parent);
}

} // namespace km
