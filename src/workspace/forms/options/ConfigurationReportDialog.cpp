/*
 * Saves a list of text lines to a file the user names and, on request, mails that file. Showing
 * the dialog proposes a name, Browse can replace it, and OK writes the file first and then passes
 * it to SendMail. By default that is SendDesktopMail, which hands the message to an external tool
 * and waits for it to end.
 */
#include "workspace/forms/options/ConfigurationReportDialog.h"

#include "foundation/services/MessageService.h"
#include "foundation/services/FilePicker.h"
#include "foundation/text/StringUtils.h"
#include "foundation/files/TvPaths.h"
#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/TvdButtons.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

namespace km {

int SendDesktopMail(const std::string& subject, const std::string& body, const std::filesystem::path& attachment,
                    const std::string& address, const std::string& name)
{
    // Every part goes as its own argument: nothing the operator typed
    // passes through a shell.
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), toQString(subject),
                          QStringLiteral("--body"), toQString(body)};
    if (!attachment.empty())
        arguments << QStringLiteral("--attach") << QString::fromStdString(attachment.string());
    std::string recipient = address;
    // The prefix is five characters long and is added by fraButtonsbtnOKClick. If nothing follows
    // it, the recipient becomes empty and no address argument is passed.
    if (recipient.starts_with("smtp:"))
        recipient.erase(0, 5);
    if (!recipient.empty())
        arguments << toQString(name.empty() ? recipient : name + " <" + recipient + ">");
    QProcess tool;
    tool.start(QStringLiteral("xdg-email"), arguments);
    if (!tool.waitForStarted())
        return -1;
    // Here -1 means no time limit, instead of the default 30 seconds, so the calling thread waits
    // until the tool ends. A crash is then reported as -1, like a failed start, since its exit
    // code has no meaning.
    tool.waitForFinished(-1);
    if (tool.exitStatus() != QProcess::NormalExit)
        return -1;
    return tool.exitCode();
}

TfrmSendMail::TfrmSendMail(std::string applicationTitle, std::vector<std::string> text, MessageService& messages,
                           FilePicker& files, QWidget* parent)
    : TfrmBase("TfrmSendMail", parent), m_title(std::move(applicationTitle)), m_text(std::move(text)),
      m_messages(messages), m_files(files)
{
    setObjectName(QStringLiteral("frmSendMail"));
    auto* group = new QGroupBox(QStringLiteral("Save Configuration in File"), this);
    edtFileName = new QLineEdit(group);
    edtFileName->setObjectName(QStringLiteral("edtFileName"));
    btnBrowse = new QPushButton(QStringLiteral("Browse"), group);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    auto* row = new QHBoxLayout(group);
    row->addWidget(edtFileName, 1);
    row->addWidget(btnBrowse);
    chkEmail = new QCheckBox(QStringLiteral("Email to Tollvane Support"), this);
    chkEmail->setObjectName(QStringLiteral("chkEmail"));
    fraButtons = new TfraButtons(this);
    // The click handler closes the dialog itself with done(mrOk), and only after the file has been
    // written.
    fraButtons->btnOK->setProperty("modalResult", 0);
    connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
    connect(fraButtons->btnOK, &QPushButton::clicked, this,
            [this] { runGuarded(m_messages, [this] { fraButtonsbtnOKClick(); }); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(chkEmail);
    layout->addWidget(fraButtons);
    resize(460, 170);
}

// Runs on every show, so a name typed earlier gives way to the proposal. A folder set by the
// caller is kept; otherwise the one found on the first show stays in ReportFolder for later ones.
void TfrmSendMail::showEvent(QShowEvent* event)
{
    setWindowTitle(toQString("Save " + m_title + " Configuration"));
    if (ReportFolder.empty()) {
        // The program's own folder is not the user's to write on this
        // system; his documents folder is.
        try {
            ReportFolder = GetMyDocumentsFolder(true);
        } catch (const std::exception&) {
            ReportFolder = std::filesystem::current_path();
        }
    }
    edtFileName->setText(QString::fromStdString((ReportFolder / (m_title + " Configuration.txt")).string()));
    TfrmBase::showEvent(event);
}

void TfrmSendMail::btnBrowseClick()
{
    FileDialogRequest request;
    request.title = windowTitle().toStdString();
    request.filter = "All Files (*.*)|*.*";
    request.folder = ReportFolder;
    request.defaultExtension = "txt";
    // Without a chosen file the field keeps its text. Only the name is taken here; the file is
    // written on OK.
    if (const auto chosen = m_files.saveFile(request))
        edtFileName->setText(QString::fromStdString(chosen->string()));
}

void TfrmSendMail::fraButtonsbtnOKClick()
{
    const std::filesystem::path file = edtFileName->text().toStdString();
    // A file that could not be written is not mailed: support would get a
    // message without its attachment.
    if (!SaveStringsToFile(m_messages, m_text, file))
        return;
    if (chkEmail->isChecked()) {
        const std::string subject = m_title + " Configuration";
        // The address still carries its prefix here, so another sender put into SendMail has to
        // expect it. A failed mail is reported but does not keep the dialog open, because the file
        // is already saved.
        const int result =
            SendMail(subject, subject + " File Attached", file, "smtp:" + GetSupportEmail(), "Tollvane Support");
        if (result != 0)
            m_messages.show(MessageType::Error, "Error sending mail (" + std::to_string(result) + ").",
                            {MessageButton::OK}, kNoHelpContext);
    }
    done(mrOk);
}

} // namespace km
