// The options dialogs of the Correct Answers and Audit reports, opened by
// the report dialog's Options button.
#pragma once

#include "reports/ReportDefinition.h"

class QWidget;

namespace km {

namespace ini {
class CustomIniFile;
}
class MessageService;
struct ReportRunContext;

// Shows the dialog of `kind` when it is one of these two; false otherwise.
// `writable` says whether the settings file can be written.
bool ShowAnswersOrAuditOptions(ReportOptionsKind kind, ini::CustomIniFile& settings, bool writable,
    const ReportRunContext& context, MessageService& messages, QWidget* parent);

} // namespace km
