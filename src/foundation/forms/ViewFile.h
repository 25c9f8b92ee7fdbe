// A text file or a list of lines shown read-only in a fixed-pitch font,
// with Close and Print.
#pragma once

#include "foundation/files/TvPrint.h"
#include "foundation/forms/BaseForm.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;

namespace km {

class MessageService;
class TfraButtons;

class TfrmViewFile : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmViewFile(QWidget* parent = nullptr);

    std::filesystem::path FileName;
    const std::vector<std::string>* Lines = nullptr; // the caller's, not owned
    bool ShowFileName = true;
    bool PrintEnabled = true;
    bool WordWrap = false;

    // Where PrintLines sends the lines: the default printer unless replaced.
    std::function<int(const std::vector<std::string>&, const PrintStringsOptions&)> printTarget;
    // The messages a failed print is shown with (the program's by default).
    MessageService* messages = nullptr;

    void SetFileName(const std::filesystem::path& fileName);
    // Prints the memo's lines in its font, margins 0.75 / 0.5 / 0.75 / 1.0
    // inch, 6 lines per inch.
    void PrintLines();
    // The memo's lines as stored text.
    std::vector<std::string> memoLines() const;

    QPlainTextEdit* memFileView;
    QLabel* pnlFileName;
    TfraButtons* fraButtons;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showError(const std::exception& error);
};

} // namespace km
