// Message boxes on screen: the classic captions, buttons and results, and a
// Help button that opens the box's topic while the box stays open.
#pragma once

#include "foundation/services/MessageService.h"

#include <memory>

class QMessageBox;
class QWidget;

namespace km {

class Help;

class QtMessageService final : public MessageService {
public:
    // `help` opens the topics; when null, the application's help is used.
    explicit QtMessageService(Help* help = nullptr);

    int show(MessageType type, std::string_view text, MessageButtons buttons, HelpContext help) override;

    // The box as show() runs it, not yet shown (tests and custom callers).
    // Buttons carry the classic names ("Yes", "NoToAll", "Help"...) as their
    // object names; resultOf() maps the button clicked to its modal result.
    std::unique_ptr<QMessageBox> createBox(MessageType type, std::string_view text, MessageButtons buttons,
                                           HelpContext help, QWidget* parent = nullptr);
    static int resultOf(const QMessageBox& box);

private:
    Help* m_help;
};

// The message service of the program's windows: a QtMessageService unless a
// test put another in its place (nullptr restores the Qt one).
MessageService& applicationMessages();
void setApplicationMessages(MessageService* messages);

} // namespace km
