// "Overwrite?": what to do with a sheet whose candidate already has
// responses for this paper on file.
#pragma once

#include "foundation/forms/BaseForm.h"

class QLabel;
class QPushButton;

namespace km {

// The answers sheet acceptance acts on.
enum CandExistsAnswer : int {
    kCandExistsReplace = 5,   // overwrite the stored responses
    kCandExistsReject = 7,    // keep them
    kCandExistsView = 6,      // show the stored record, then ask again
};

class TfrmCandExists : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmCandExists(std::string candNoLabel, QWidget* parent = nullptr);

    // The candidate number shown; set before each showing.
    void setCandNo(const std::string& number);

private:
    std::string m_label;
    QLabel* lblCandNo;
    QPushButton* btnReplace;
    QPushButton* btnReject;
    QPushButton* btnView;
    QPushButton* btnHelp;
};

} // namespace km
