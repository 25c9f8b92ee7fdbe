// "Save Configuration": the configuration text written to a file for a
// support request, and mailed to support when asked.
#pragma once

#include "foundation/forms/BaseForm.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace km {

class FilePicker;
class MessageService;
class TfraButtons;

// One message through the desktop's mail client: subject, body, the file to
// attach, the recipient's address and name. 0 when sent; -1 when no mail
// client can be started; else the client's own failure code.
using MailSender = std::function<int(const std::string& subject, const std::string& body,
                                     const std::filesystem::path& attachment, const std::string& address,
                                     const std::string& name)>;

// The desktop's mail tool (xdg-email), started with an argument vector.
int SendDesktopMail(const std::string& subject, const std::string& body, const std::filesystem::path& attachment,
                    const std::string& address, const std::string& name);

class TfrmSendMail : public TfrmBase {
    Q_OBJECT
public:
    TfrmSendMail(std::string applicationTitle, std::vector<std::string> text, MessageService& messages,
                 FilePicker& files, QWidget* parent = nullptr);

    // The folder proposed for the file; the user's documents folder when empty.
    std::filesystem::path ReportFolder;
    // How the file is mailed; the desktop's mail tool unless a test gives another.
    MailSender SendMail = SendDesktopMail;

    QLineEdit* edtFileName;
    QPushButton* btnBrowse;
    QCheckBox* chkEmail;
    TfraButtons* fraButtons;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void btnBrowseClick();
    void fraButtonsbtnOKClick();

    std::string m_title;
    std::vector<std::string> m_text;
    MessageService& m_messages;
    FilePicker& m_files;
};

} // namespace km
