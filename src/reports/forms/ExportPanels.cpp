/*
 * Builds two small panels for export dialogs, appends each to the caller's column and returns
 * pointers to its controls. Qt's parent chain from `owner` deletes the widgets, so the returned
 * structs own nothing.
 */
#include "reports/forms/ExportPanels.h"

#include "foundation/forms/FormParts.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>

namespace km {

TestQuestionsPanel AddTestQuestionsPanel(QWidget* owner, QBoxLayout* column)
{
    TestQuestionsPanel made;
    made.panel = named(new QWidget(owner), "pnlTestQns");
    made.include = named(new QCheckBox(QStringLiteral("Include &Test Questions"), made.panel), "chkIncludeTest");
    (new QHBoxLayout(made.panel))->addWidget(made.include);
    column->addWidget(made.panel);
    return made;
}

ExportStatusPanel AddExportStatusPanel(QWidget* owner, QBoxLayout* column)
{
    ExportStatusPanel made;
    made.panel = named(new QWidget(owner), "pnlExportStatus");
    auto* rows = new QVBoxLayout(made.panel);
    made.status = named(new QLabel(made.panel), "lblExportStatus");
    made.gauge = named(new QProgressBar(made.panel), "ggeExportProgress");
    rows->addWidget(made.status);
    rows->addWidget(made.gauge);
    // Hidden from the start; the dialog shows it through the returned `panel` when its export
    // begins.
    made.panel->hide();
    column->addWidget(made.panel);
    return made;
}

} // namespace km
