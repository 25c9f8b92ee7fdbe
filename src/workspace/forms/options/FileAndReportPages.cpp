// The pages of folders and files, and of the reports' heading and fonts.
#include "workspace/forms/options/SettingsPages.h"

#include "foundation/controls/Tools.h"
#include "foundation/files/TvPaths.h"
#include "foundation/forms/FormParts.h"
#include "foundation/forms/QtServices.h"
#include "model/settings/KMGlob.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>
#include <utility>

namespace km {

namespace {

// Builds two settings pages, one for folders and file extensions and one for the report heading,
// fonts and output options. Each page copies its part of a TSystemRec into its controls in load
// and back in store; what the operator changes in between stays in the page. Folder edits are
// read-only and change through a folder picker, and the font edits show a sample while the fonts
// themselves sit in m_fonts. Because store writes whatever the controls and m_fonts hold, load has
// to come first, or the record would get the controls' starting values.
QString folderText(const std::filesystem::path& folder)
{
    return toQString(folder.string());
}

// Reverse of folderText, except that the path also goes through FolderWithDelimiter on its way to
// the record.
std::filesystem::path folderOf(const QLineEdit* edit)
{
    return FolderWithDelimiter(toStored(edit->text()));
}

} // namespace

// Draws the sample text in the font it describes. The edit can't give the font back, so callers
// must keep the TReportFont themselves.
void ShowFontSample(QLineEdit* edit, const TReportFont& font)
{
    QFont shown(toQString(font.Name));
    // QFont needs a point size above zero, so a stored size of 0 or less is shown as 1; the font
    // record itself is not changed.
    shown.setPointSize(std::max(font.Size, 1));
    // The style text becomes a bit mask, and a nonzero result of the & switches that style on.
    const auto styles = StrToFontStyles(font.Style);
    shown.setBold(styles & fsBold);
    shown.setItalic(styles & fsItalic);
    edit->setFont(shown);
    edit->setText(toQString(FontSampleText(font)));
}

FoldersPage::FoldersPage(const char* name, FolderPicker& folders, QWidget* parent)
    : SettingsPage(name, parent), m_folders(folders)
{
    auto* grid = new QGridLayout;
    int row = 0;
    // Adds one row and moves row on, so the order of the calls below is the order on the page.
    // Both edit and button are returned because load needs one of the buttons.
    const auto folderRow = [&](const char* editName, const char* caption, const char* buttonName) {
        auto* edit = labelledEdit(grid, row, editName, caption);
        edit->setReadOnly(true);
        auto* browse = button(this, buttonName, "Browse...");
        grid->addWidget(browse, row++, 2);
        // Drops a leading mnemonic mark for the picker: "&Database Folder" becomes "Database
        // Folder". An & further inside a caption would stay.
        const auto plain = QString::fromLatin1(caption).remove(0, caption[0] == '&' ? 1 : 0);
        // The slot outlives this constructor, so it captures the edit pointer and the caption by
        // value, not by reference like the enclosing lambda.
        connect(browse, &QPushButton::clicked, this,
                [this, edit, plain] { browseFolder(m_folders, edit, plain); });
        return std::pair{edit, browse};
    };
    // This row keeps its button too, since load enables or disables it; the other rows need just
    // the edit.
    std::tie(edtDatabaseDir, databaseBrowseButton) = folderRow("edtDatabaseDir", "&Database Folder",
                                                              "databaseBrowseButton");
    txResponseFileDir = folderRow("txResponseFileDir", "&Response File Folder", "responseBrowseButton").first;
    txImportFileDir = folderRow("txImportFileDir", "&Import/Export File Folder", "importBrowseButton").first;
    edtIVLTDir = folderRow("edtIVLTDir", "&Item Vault Exam File Folder", "itemVaultBrowseButton").first;
    const auto extensionRow = [&](const char* editName, const char* caption) {
        auto* edit = labelledEdit(grid, row, editName, caption, 3);
        grid->addWidget(new QLabel(QStringLiteral("*."), this), row++, 2);
        edit->setMaximumWidth(60);
        // Extensions are kept in lower case, as typed.
        connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
            // setText does not emit textEdited, so this correction does not call itself again.
            // Typing "TXT" leaves "txt".
            if (text != text.toLower())
                edit->setText(text.toLower());
        });
        return edit;
    };
    txImportExtension = extensionRow("txImportExtension", "Additional I&mport File Extension");
    txExportExtension = extensionRow("txExportExtension", "Default &Export File Extension");
    column()->addLayout(grid);
    chkForceExtension = option(this, "chkForceExtension", "Force this E&xtension");
    column()->addStretch();
}

void FoldersPage::load(const TSystemRec& s)
{
    edtDatabaseDir->setText(folderText(s.DatabaseFolder));
    // The edit is read-only, so disabling the button when the definitions file can't be written
    // leaves no way to change the database folder here.
    databaseBrowseButton->setEnabled(IsIniWritable(s.DefinitionsFile, true));
    txResponseFileDir->setText(folderText(s.ResponseFolder));
    txImportFileDir->setText(folderText(s.ImportFolder));
    edtIVLTDir->setText(folderText(s.ItemVaultFolder));
    txImportExtension->setText(toQString(s.UserExtension));
    txExportExtension->setText(toQString(s.ExportExtension));
    chkForceExtension->setChecked(s.ForceExpExt);
}

void FoldersPage::store(TSystemRec& s) const
{
    s.DatabaseFolder = folderOf(edtDatabaseDir);
    s.ResponseFolder = folderOf(txResponseFileDir);
    s.ImportFolder = folderOf(txImportFileDir);
    s.ItemVaultFolder = folderOf(edtIVLTDir);
    // Lowered again because load fills the edit with setText, which bypasses the textEdited
    // handler: a stored "TXT" the operator never touched becomes "txt" here.
    s.UserExtension = toStored(txImportExtension->text().toLower());
    s.ExportExtension = toStored(txExportExtension->text().toLower());
    s.ForceExpExt = chkForceExtension->isChecked();
}

ReportingPage::ReportingPage(const char* name, const FontChooser& chooseFont, QWidget* parent)
    : SettingsPage(name, parent), m_chooseFont(chooseFont)
{
    auto* grid = new QGridLayout;
    txKMReportHeader = labelledEdit(grid, 0, "txKMReportHeader", "Report &Heading", 100);
    txHeaderFont = labelledEdit(grid, 1, "txHeaderFont", "Report Heading &Font");
    txBodyFont = labelledEdit(grid, 2, "txBodyFont", "Report &Body Font");
    // The text is a sample, not a value, so typing into it would have no meaning; the font changes
    // through the buttons.
    for (auto* sample : {txHeaderFont, txBodyFont})
        sample->setReadOnly(true);
    auto* headerFont = button(this, "bHeaderFont", "Font");
    auto* bodyFont = button(this, "bReportFont", "Font");
    grid->addWidget(headerFont, 1, 2);
    grid->addWidget(bodyFont, 2, 2);
    connect(headerFont, &QPushButton::clicked, this, [this] { pickFont(txHeaderFont); });
    connect(bodyFont, &QPushButton::clicked, this, [this] { pickFont(txBodyFont); });
    column()->addLayout(grid);
    cbReportFooter = option(this, "cbReportFooter", "Report Footer");
    cbOpenReportFiles = option(this, "cbOpenReportFiles", "Open Report Files");
    column()->addStretch();
}

void ReportingPage::load(const TSystemRec& s)
{
    txKMReportHeader->setText(toQString(s.ReportHeader));
    // Index 0 is the heading font and index 1 the body font; store and pickFont rely on the same
    // order.
    m_fonts = {s.HeaderFont, s.BodyFont};
    ShowFontSample(txHeaderFont, s.HeaderFont);
    ShowFontSample(txBodyFont, s.BodyFont);
    cbReportFooter->setChecked(s.ReportFooter);
    cbOpenReportFiles->setChecked(s.OpenReportFiles);
}

void ReportingPage::store(TSystemRec& s) const
{
    s.ReportHeader = toStored(txKMReportHeader->text());
    // Taken from m_fonts because the sample edits hold no complete font: ShowFontSample raises
    // small sizes and applies just bold and italic.
    s.HeaderFont = m_fonts.at(0);
    s.BodyFont = m_fonts.at(1);
    s.ReportFooter = cbReportFooter->isChecked();
    s.OpenReportFiles = cbOpenReportFiles->isChecked();
}

// Finds the font belonging to the given edit and offers it to the chooser as the starting point.
void ReportingPage::pickFont(QLineEdit* sample)
{
    // Bound by reference, so the assignment below changes m_fonts itself, which store reads later.
    // Any edit other than txHeaderFont counts as the body font.
    auto& font = m_fonts.at(sample == txHeaderFont ? 0 : 1);
    // An empty result means nothing was chosen; font and sample then stay as they were.
    if (const auto chosen = m_chooseFont(font)) {
        font = *chosen;
        ShowFontSample(sample, font);
    }
}

} // namespace km
