// The on-screen message box.
#include "foundation/forms/QtMessageService.h"

#include "foundation/services/Help.h"
#include "foundation/forms/BaseForm.h"
#include "platform/Codec.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <array>

namespace km {
namespace {

// One row per button: `name` becomes the object name by which the button is found again, `role`
// tells Qt how to place and treat it, and `result` is what show() returns for it.
struct ButtonSpec {
    MessageButton button;
    const char* name;
    const char* caption;
    QMessageBox::ButtonRole role;
    int result;
};

// In the classic order of the buttons on the box.
constexpr std::array<ButtonSpec, 12> kButtons{{
    {MessageButton::Yes, "Yes", "&Yes", QMessageBox::YesRole, mrYes},
    {MessageButton::No, "No", "&No", QMessageBox::NoRole, mrNo},
    {MessageButton::OK, "OK", "OK", QMessageBox::AcceptRole, mrOk},
    {MessageButton::Cancel, "Cancel", "Cancel", QMessageBox::RejectRole, mrCancel},
    {MessageButton::Abort, "Abort", "&Abort", QMessageBox::RejectRole, mrAbort},
    {MessageButton::Retry, "Retry", "&Retry", QMessageBox::AcceptRole, mrRetry},
    {MessageButton::Ignore, "Ignore", "&Ignore", QMessageBox::AcceptRole, mrIgnore},
    {MessageButton::All, "All", "&All", QMessageBox::YesRole, mrAll},
    {MessageButton::NoToAll, "NoToAll", "N&o to All", QMessageBox::NoRole, mrNoToAll},
    {MessageButton::YesToAll, "YesToAll", "Yes to &All", QMessageBox::YesRole, mrYesToAll},
    {MessageButton::Help, "Help", "&Help", QMessageBox::HelpRole, mrNone},
    {MessageButton::Close, "Close", "&Close", QMessageBox::RejectRole, mrClose},
}};

// The property that ties a button to its modal result: createBox() writes it and resultOf() reads
// it.
constexpr const char* kResultProperty = "modalResult";

QString caption(MessageType type)
{
    switch (type) {
    case MessageType::Warning: return "Warning";
    case MessageType::Error: return "Error";
    case MessageType::Information: return "Information";
    case MessageType::Confirmation: return "Confirm";
    // Custom has no caption of its own and falls through to the application's display name.
    case MessageType::Custom: break;
    }
    return QApplication::applicationDisplayName();
}

QMessageBox::Icon icon(MessageType type)
{
    switch (type) {
    case MessageType::Warning: return QMessageBox::Warning;
    case MessageType::Error: return QMessageBox::Critical;
    case MessageType::Information: return QMessageBox::Information;
    case MessageType::Confirmation: return QMessageBox::Question;
    case MessageType::Custom: break;
    }
    return QMessageBox::NoIcon;
}

QString displayText(std::string_view stored)
{
    // Decoded to Unicode first, then each CR LF pair becomes one line break.
    QString text = QString::fromStdString(cp1252ToUtf8(stored));
    text.replace("\r\n", "\n");
    return text;
}

// The first of `order` that the box has.
QPushButton* firstOf(QMessageBox& box, std::initializer_list<const char*> order)
{
    // The order of the names decides, not the order of the buttons on the box.
    for (const char* name : order)
        if (auto* b = box.findChild<QPushButton*>(name))
            return b;
    return nullptr;
}

// Not owned. While null, applicationMessages() answers with its own Qt service.
MessageService* g_messages = nullptr;

} // namespace

QtMessageService::QtMessageService(Help* help) : m_help(help)
{
}

std::unique_ptr<QMessageBox> QtMessageService::createBox(MessageType type, std::string_view text,
                                                         MessageButtons buttons, HelpContext help, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(caption(type));
    box->setIcon(icon(type));
    // Plain text, so a message containing "<" or "&" is shown literally and not read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(displayText(text));
    for (const auto& spec : kButtons) {
        if (!buttons.has(spec.button))
            continue;
        // Created without a parent; addButton() hands it to the box, which deletes it.
        auto* button = new QPushButton(QString::fromUtf8(spec.caption));
        button->setObjectName(spec.name);
        button->setProperty(kResultProperty, spec.result);
        box->addButton(button, spec.role);
        if (spec.button == MessageButton::Help) {
            // Help shows the topic and leaves the box open: the box's own
            // closing connection is taken off this button.
            QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
            // The handler uses this service, so the service must outlive the box. The help object
            // is looked up at the click, so one set after the box was built is still found.
            QObject::connect(button, &QAbstractButton::clicked, box.get(), [this, help] {
                if (Help* h = m_help ? m_help : applicationHelp())
                    h->show(help);
            });
        }
    }
    // An empty set would leave no button to close the box with, so a standard OK is added. It gets
    // no classic object name here, so the two searches below pass over it.
    if (buttons == MessageButtons{})
        box->addButton(QMessageBox::Ok)->setProperty(kResultProperty, int(mrOk));
    // The classic defaults: OK, else Yes, else Retry; Escape: Cancel, else No, else OK.
    if (auto* b = firstOf(*box, {"OK", "Yes", "Retry"}))
        box->setDefaultButton(b);
    // Yes, No and Cancel give Yes as default and Cancel for Escape; Yes and No give No for Escape;
    // OK alone serves as both. With Abort, Retry and Ignore nothing is found here, and Qt picks
    // the only button with the reject role, Abort.
    if (auto* b = firstOf(*box, {"Cancel", "No", "OK"}))
        box->setEscapeButton(b);
    return box;
}

// A box closed without a clicked button, or with one whose result is mrNone, counts as cancelled,
// so callers get a definite answer.
int QtMessageService::resultOf(const QMessageBox& box)
{
    if (const auto* clicked = box.clickedButton()) {
        const int result = clicked->property(kResultProperty).toInt();
        if (result != mrNone)
            return result;
    }
    return mrCancel;
}

int QtMessageService::show(MessageType type, std::string_view text, MessageButtons buttons, HelpContext help)
{
    // A modal dialog is preferred as parent, so the box opens above the dialog that blocks the
    // other windows. With no active window the box has no parent.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    auto box = createBox(type, text, buttons, help, parent);
    // Created before the box opens and used after it closes, while the box still exists.
    FocusReturn focus;
    box->exec();
    focus.restore(box.get());
    return resultOf(*box);
}

MessageService& applicationMessages()
{
    // Built on the first call and without a Help object, so its Help buttons use
    // applicationHelp().
    static QtMessageService qtMessages;
    return g_messages ? *g_messages : qtMessages;
}

// Only the pointer is kept: the caller must keep the service alive until another one or nullptr is
// set.
void setApplicationMessages(MessageService* messages)
{
    g_messages = messages;
}

} // namespace km
