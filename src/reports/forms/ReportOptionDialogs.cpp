// Dispatch to the Correct Answers and Audit options dialogs.
#include "reports/forms/ReportOptionDialogs.h"

#include "reports/forms/AuditOptionsDialog.h"
#include "reports/forms/CorrectAnswersOptionsDialog.h"

namespace km {

// Opens one of the two option dialogs according to `kind` and reports whether the kind was handled
// here. True says only that the dialog was run, not how the user closed it; `writable` reaches the
// Audit dialog alone.
bool ShowAnswersOrAuditOptions(ReportOptionsKind kind, ini::CustomIniFile& settings, bool writable,
    const ReportRunContext& context, MessageService& messages, QWidget* parent)
{
    if (kind == ReportOptionsKind::CorrectAnswers)
        ShowCorrectAnswersOptions(settings, context, messages, parent);
    else if (kind == ReportOptionsKind::Audit)
        ShowAuditOptions(settings, writable, context, parent);
    else
        return false;
    return true;
}

} // namespace km
