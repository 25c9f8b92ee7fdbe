// The data capture method page: the reader, an OCR or data file folder, or
// an online-test folder.
#include "workspace/forms/options/SettingsPages.h"

#include "foundation/forms/FormParts.h"
#include "foundation/forms/QtServices.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <tuple>

namespace km {

CaptureMethodPage::CaptureMethodPage(const char* name, FolderPicker& folders, QWidget* parent)
    : SettingsPage(name, parent), m_folders(folders)
{
    auto* grid = new QGridLayout;
    // Builds one row and returns its three widgets, which std::tie puts into the members. The
    // radio's slot captures only this, because the helper and its parameters are gone by the time
    // it runs.
    const auto methodRow = [&](int row, const char* radioName, const char* caption, const char* editName,
                               const char* buttonName, const char* buttonCaption) {
        auto* radio = named(new QRadioButton(QString::fromLatin1(caption), this), radioName);
        auto* edit = named(new QLineEdit(QStringLiteral("(none)"), this), editName);
        // The text changes only from code: through showMethod or, for the two folders, through
        // browse.
        edit->setReadOnly(true);
        auto* action = button(this, buttonName, buttonCaption);
        grid->addWidget(radio, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(action, row, 2);
        // clicked comes from the user and not from setChecked, so filling the page does not report
        // a choice. The m_showing flag blocks the slot as well while showMethod runs.
        connect(radio, &QRadioButton::clicked, this, [this] {
            if (m_showing)
                return;
            updateEnabling();
            emit methodChosen();
        });
        return std::tuple{radio, edit, action};
    };
    std::tie(rbOMR, edOmrType, btnConfigOmr) = methodRow(0, "rbOMR", "O&MR", "edOmrType", "btnConfigOmr",
                                                         "Configure...");
    std::tie(rbOCR, edOcrFolder, btnOcrBrowse) = methodRow(1, "rbOCR", "&OCR or File", "edOcrFolder",
                                                           "btnOcrBrowse", "Browse...");
    std::tie(rbWebex, edWebexFolder, btnWebexBrowse) = methodRow(2, "rbWebex", "Pearson &VUE", "edWebexFolder",
                                                                 "btnWebexBrowse", "Browse...");
    auto* methods = new QButtonGroup(this);
    for (auto* radio : {rbOMR, rbOCR, rbWebex})
        methods->addButton(radio);
    column()->addLayout(grid);
    column()->addStretch();
    connect(btnConfigOmr, &QPushButton::clicked, this, &CaptureMethodPage::configureReader);
    connect(btnOcrBrowse, &QPushButton::clicked, this,
            [this] { browse(edOcrFolder, QStringLiteral("OCR Data File Folder")); });
    connect(btnWebexBrowse, &QPushButton::clicked, this,
            [this] { browse(edWebexFolder, QStringLiteral("Webex Data File Folder")); });
}

// Shows the given settings without emitting methodChosen. Method 1 is the reader, 2 the OCR folder
// and 3 the Webex folder, the same numbers shownMethod returns. updateEnabling has to come after
// the radios are set, since it reads them.
void CaptureMethodPage::showMethod(const CaptureMethodSettings& capture, const QString& readerModel)
{
    m_showing = true;
    for (auto* radio : {rbOMR, rbOCR, rbWebex})
        radio->setAutoExclusive(false);
    rbOMR->setChecked(capture.method == 1);
    rbOCR->setChecked(capture.method == 2);
    rbWebex->setChecked(capture.method == 3);
    for (auto* radio : {rbOMR, rbOCR, rbWebex})
        radio->setAutoExclusive(true);
    edOmrType->setText(readerModel);
    edOcrFolder->setText(toQString(capture.ocrFolder));
    edWebexFolder->setText(toQString(capture.webexFolder));
    m_showing = false;
    updateEnabling();
}

// Both folders are returned whichever method is chosen, so a change of method does not lose the
// other folder. The reader model is for display and not part of the result. With no radio checked
// the method comes out as 1.
CaptureMethodSettings CaptureMethodPage::shownMethod() const
{
    const std::uint8_t method = rbWebex->isChecked() ? 3 : rbOCR->isChecked() ? 2 : 1;
    return {method, toStored(edOcrFolder->text()), toStored(edWebexFolder->text())};
}

// Leaves only the chosen method's field and button usable: with OCR chosen, the reader's Configure
// button and the Webex Browse button are both disabled.
void CaptureMethodPage::updateEnabling()
{
    const bool omr = rbOMR->isChecked(), ocr = rbOCR->isChecked(), webex = rbWebex->isChecked();
    edOmrType->setEnabled(omr);
    btnConfigOmr->setEnabled(omr);
    edOcrFolder->setEnabled(ocr);
    btnOcrBrowse->setEnabled(ocr);
    edWebexFolder->setEnabled(webex);
    btnWebexBrowse->setEnabled(webex);
}

void CaptureMethodPage::browse(QLineEdit* edit, const QString& caption)
{
    // The outcome of browseFolder is not looked at, so methodChosen follows even if the field kept
    // its text. A listener can read the present state through shownMethod.
    browseFolder(m_folders, edit, caption);
    emit methodChosen();
}

} // namespace km
