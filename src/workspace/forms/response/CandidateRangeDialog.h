// "Candidate Range": the first and last candidate numbers of a range to register.
#pragma once

#include "foundation/forms/BaseForm.h"

#include <cstdint>

class QSpinBox;

namespace km {

class MessageService;
class TfraButtons;

class TfrmCandidateRange : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmCandidateRange(MessageService& messages, QWidget* parent = nullptr);

    // The accepted values, start not above end once OK has closed the dialog.
    std::int32_t Start = 0;
    std::int32_t End = 0;

    QSpinBox* spStart;
    QSpinBox* spEnd;
    TfraButtons* fraButtons;

private:
    // An end before the start is swapped when the operator agrees; otherwise
    // the dialog stays open.
    void btnOKClick();

    MessageService& m_messages;
};

} // namespace km
