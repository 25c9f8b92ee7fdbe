/*
 * Carries a drawn run from the operator's choice of destination to a page sink. RunOverprintOutput
 * shows the output dialog and turns the answer into run settings and one sink: an in-memory
 * recording for the screen, a printer or a PDF file. RunSheetPages then sets paper and margins
 * before the body draws. The preview form can open only after the run, because it shows the pages
 * the recording has collected.
 */
#include "capture/forms/OverprintOutput.h"

#include "foundation/services/MessageService.h"
#include "platform/canvas/DocumentSinks.h"
#include "platform/canvas/PangoFontMetrics.h"
#include "platform/canvas/ReportRunner.h"
#include "platform/print/PrinterSink.h"
#include "platform/print/Printers.h"
#include "reports/forms/PrintSetupForm.h"
#include "reports/forms/ReportPreview.h"

namespace km {

std::string SheetMedia(TPaperSize paper)
{
    return paper == TPaperSize::psA5 ? "iso_a5_148x210mm" : "iso_a4_210x297mm";
}

canvas::RunResult RunSheetPages(canvas::PageSink& sink, const canvas::FontMetrics& metrics, const OverprintBody& body,
                                TPaperSize paper, const canvas::RunSettings& settings)
{
    canvas::NullCanvasStatus status;
    canvas::ReportRunner runner(metrics, status);
    runner.settings = settings;
    runner.onBeforePrint = [paper](canvas::ReportCanvas& canvas) {
        // Sizes are in inches: A5 is 148 x 210 mm, and 148 / 25.4 = 5.8268, 210 / 25.4 = 8.2677.
        if (paper == TPaperSize::psA5)
            canvas.setPaperSize(5.8268, 8.2677);
        else
            canvas.setPaperSize(canvas::kA4Width, canvas::kA4Height);
        canvas.setMargins(0, 0, 0, 0);
    };
    runner.onPrint = body;
    return runner.run(sink);
}

void RunOverprintOutput(MessageService& messages, const KeyState& keys, FilePicker& files, const OverprintBody& body,
                        TPaperSize paper, QWidget* parent)
{
    TfrmPrintSetup setup(PrintSetupServices{messages, keys, files}, parent);
    setup.setWindowTitle(QStringLiteral("Output Options"));
    setup.ReportSystemFormats = FormatSet().set(kFormatPdf);
    setup.AllowSpreadsheet = false;
    setup.prepare();
    if (setup.exec() != mrOk)
        return;
    const PrintSetupChoice& choice = setup.Choice;

    canvas::PangoFontMetrics metrics;
    std::unique_ptr<canvas::PageSink> sink;
    // Points into the recording that sink owns. It stays null for printer and file, which is how
    // the end of the function knows whether to open a preview.
    canvas::RecordingSink* preview = nullptr;
    canvas::RunSettings settings;
    settings.title = "Overprint Candidate Sheets";
    switch (choice.device) {
    case OutputDevice::Screen: {
        auto recording = std::make_unique<canvas::RecordingSink>();
        preview = recording.get();
        sink = std::move(recording);
        settings.statusFormat = "Generating page %p";
        break;
    }
    case OutputDevice::Printer:
        // The empty second setting leaves the tray to the printer. Without a printer the sink
        // cannot be built, so the operator is warned and nothing is drawn.
        try {
            auto printer =
                std::make_unique<print::PrinterSink>(print::PrintJobSettings{choice.printer, {}}, metrics.catalog());
            // Scaled to the printable area, the marks would miss the sheet's boxes.
            printer->setMedia(SheetMedia(paper), true);
            sink = std::move(printer);
        } catch (const print::NoPrinterError& e) {
            messages.show(MessageType::Warning, e.what(), {MessageButton::OK}, kNoHelpContext);
            return;
        }
        settings.copies = choice.copies;
        settings.statusFormat = "Printing page %p";
        break;
    case OutputDevice::File:
        sink = canvas::makeDocumentSink(canvas::DocumentFormat::Pdf, choice.file, metrics.catalog());
        settings.statusFormat = "Generating page %p";
        break;
    default:
        return;
    }
    // A page range limits printer and file output only; on the screen a chosen range is ignored.
    if (choice.device != OutputDevice::Screen && !choice.allPages) {
        settings.firstPage = choice.firstPage;
        settings.lastPage = choice.lastPage;
    }

    RunSheetPages(*sink, metrics, body, paper, settings);
    if (preview) {
        // The pages are moved out of the recording, so it must not be read after this.
        TfrmReportPreview view(std::move(preview->pages), metrics.catalog(), {}, parent);
        view.exec();
    }
}

} // namespace km
