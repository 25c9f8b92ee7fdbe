// "View Log": the lines of one capture or import run, read-only.
#pragma once

#include "foundation/forms/BaseForm.h"

class QPlainTextEdit;
class QPushButton;

namespace km {

class TfrmLogViewer : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmLogViewer(QWidget* parent = nullptr);

    // The caption ("View " + the log's name) and the run's stored text.
    void showRun(const std::string& caption, const std::string& text);

private:
    QPlainTextEdit* mLog;
    QPushButton* btnDone;
    QPushButton* btnHelp;
};

} // namespace km
