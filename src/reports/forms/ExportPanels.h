// Panels the export dialogs build alike: the choice to include test
// questions, and the status line with its gauge shown while a file is
// written.
#pragma once

class QBoxLayout;
class QCheckBox;
class QLabel;
class QProgressBar;
class QWidget;

namespace km {

struct TestQuestionsPanel {
    QWidget* panel = nullptr; // "pnlTestQns"
    QCheckBox* include = nullptr; // "chkIncludeTest"
};

struct ExportStatusPanel {
    QWidget* panel = nullptr; // "pnlExportStatus", hidden until an export starts
    QLabel* status = nullptr; // "lblExportStatus"
    QProgressBar* gauge = nullptr; // "ggeExportProgress"
};

// Each adds its panel to `column`, owned by `owner`.
TestQuestionsPanel AddTestQuestionsPanel(QWidget* owner, QBoxLayout* column);
ExportStatusPanel AddExportStatusPanel(QWidget* owner, QBoxLayout* column);

} // namespace km
