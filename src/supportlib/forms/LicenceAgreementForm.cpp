// The agreement dialog.
#include "supportlib/forms/LicenceAgreementForm.h"

#include "foundation/services/MessageService.h"
#include "platform/Error.h"
#include "platform/ReplacementFile.h"
#include "supportlib/forms/RichText.h"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace km::qm {

// Builds and runs the modal dialog in which the user accepts or declines a licence text. The text
// must be loaded before the dialog is shown, because activation measures how far it scrolls and,
// if the options ask for it, holds Accept back until the user has reached the end. Each scroll
// movement re-evaluates that button. Both ways of closing pass through done, which may ask for
// confirmation and keep the dialog open. Print uses the document on display, whereas Save works
// from the agreement source kept beside it.
TqmLicenceAgreementForm::TqmLicenceAgreementForm(Library& library, std::int32_t options, QWidget* parent)
    : TqmDialog(parent), m_options(options)
{
    setObjectName(QStringLiteral("TqmLicenceAgreementForm"));
    resize(689, 567);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    setWindowTitle(toQ(library.GetConfigValue("LicenseAgreementCaption")));
    // Read once here and kept for done; an empty text means that declining needs no confirmation.
    m_declineText = library.GetConfigValue("LicenseAgreementDeclineText");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pnlIntroduction = new QLabel(QStringLiteral("Press the Accept button to agree to the Licence Agreement and continue."), this);
    pnlIntroduction->setObjectName(QStringLiteral("pnlIntroduction"));
    pnlIntroduction->setFixedHeight(33);
    QFont bold = pnlIntroduction->font();
    bold.setBold(true);
    pnlIntroduction->setFont(bold);
    pnlIntroduction->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(pnlIntroduction);

    reAgreement = new QTextEdit(this);
    reAgreement->setObjectName(QStringLiteral("reAgreement"));
    reAgreement->setReadOnly(true);
    reAgreement->setFrameShape(QFrame::NoFrame);
    reAgreement->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The stretch factor gives the text all the height that the two fixed strips leave over.
    layout->addWidget(reAgreement, 1);

    auto* pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    pnlButtons->setFixedHeight(35);
    auto* buttons = new QHBoxLayout(pnlButtons);
    buttons->setContentsMargins(8, 5, 8, 5);
    const auto makeButton = [pnlButtons](const char* name, const char* caption) {
        auto* button = new QPushButton(QString::fromLatin1(caption), pnlButtons);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(75, 25);
        return button;
    };
    auto* btnPrint = makeButton("btnPrint", "Print");
    auto* btnSave = makeButton("btnSave", "Save");
    btnOk = makeButton("btnOk", "Accept");
    btnCancel = makeButton("btnCancel", "Decline");
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnSave);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addWidget(pnlButtons);

    connect(btnPrint, &QPushButton::clicked, this, &TqmLicenceAgreementForm::acPrintExecute);
    connect(btnSave, &QPushButton::clicked, this, &TqmLicenceAgreementForm::acSaveExecute);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(reAgreement->verticalScrollBar(), &QScrollBar::valueChanged, this, &TqmLicenceAgreementForm::acOkUpdate);
    // The required position is still 0, so Accept starts enabled; only FormActivate can hold it
    // back.
    acOkUpdate();
}

void TqmLicenceAgreementForm::setAgreement(const std::string& agreement)
{
    // The source is kept because saveTo converts it again instead of exporting the contents of the
    // text widget.
    m_agreement = agreement;
    loadRichText(*reAgreement->document(), agreement);
}

bool TqmLicenceAgreementForm::event(QEvent* event)
{
    // The base class handles the event first, so the measuring below sees the window already
    // activated. This happens on every activation, not just the first: coming back from another
    // window measures again and returns to the top.
    const bool handled = TqmDialog::event(event);
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return handled;
}

void TqmLicenceAgreementForm::FormActivate()
{
    if ((m_options & kAgreementScrollToEnd) == 0)
        return;
    auto* bar = reAgreement->verticalScrollBar();
    // Going to the end and reading the value back gives the position to be reached. With a maximum
    // of 900, Accept stays disabled until the bar is at 900 again; a text that fits the window has
    // a maximum of 0 and leaves it enabled.
    bar->setValue(bar->maximum());
    m_requiredLine = bar->value();
    bar->setValue(bar->minimum());
    // Needed although scrolling also triggers the update: when the bar does not move, as with a
    // short text, no valueChanged signal arrives.
    acOkUpdate();
}

void TqmLicenceAgreementForm::acOkUpdate()
{
    btnOk->setEnabled(reAgreement->verticalScrollBar()->value() >= m_requiredLine);
}

void TqmLicenceAgreementForm::done(int result)
{
    // Declining (the button or the close box) asks first when there is a decline text.
    if (result != QDialog::Accepted && !m_declineText.empty()) {
        const int answer = libraryMessages().show(MessageType::Confirmation, m_declineText,
                                                  {MessageButton::Cancel, MessageButton::Retry}, kNoHelpContext);
        // Leaving without calling the base class keeps the dialog open, so Retry takes the user
        // back to the text. Any other answer completes the decline.
        if (answer == mrRetry)
            return;
    }
    TqmDialog::done(result);
}

void TqmLicenceAgreementForm::acPrintExecute()
{
    QPrinter printer;
    printer.setPageMargins(QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch);
    printer.setDocName(windowTitle());
    // The print dialog writes the user's choices into this printer object, so it has to be the
    // same one the document is printed on.
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("pdLicence"));
    if (dialog.exec() == QDialog::Accepted)
        reAgreement->document()->print(&printer);
}

void TqmLicenceAgreementForm::acSaveExecute()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("sdLicence"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without an extension gets this one: "licence" becomes "licence.rtf".
    dialog.setDefaultSuffix(QStringLiteral("rtf"));
    dialog.setNameFilter(QStringLiteral("Rich text (*.rtf)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // This runs as a slot, and Qt does not support exceptions passing through its signal delivery.
    // The failure is shown here and the agreement dialog stays open for another try.
    try {
        saveTo(dialog.selectedFiles().front());
    } catch (const Error& e) {
        libraryMessages().show(MessageType::Error, e.what(), {MessageButton::OK}, kNoHelpContext);
    }
}

void TqmLicenceAgreementForm::saveTo(const QString& fileName) const
{
    // The converted text needs a named variable, since the span below only views its bytes and
    // they must live until the write has finished.
    const auto rtf = asRichTextFile(m_agreement);
    writeFileBytes(fileName.toStdString(), std::span(reinterpret_cast<const std::uint8_t*>(rtf.data()), rtf.size()));
}

bool QtAgreementDialog::run(const std::string& agreement, std::int32_t options)
{
    // Must come first, as Qt cannot create a widget without an application object.
    requireApplication();
    TqmLicenceAgreementForm form(m_library, options, applicationWindow());
    form.setAgreement(agreement);
    // Only Accept yields true; declining or closing the window yields false.
    return form.exec() == QDialog::Accepted;
}

} // namespace km::qm
