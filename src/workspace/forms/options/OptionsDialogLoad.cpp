// The options dialog's controls loaded from the settings and stored back.
#include "workspace/forms/options/OptionsDialog.h"

#include "foundation/FolderPicker.h"
#include "foundation/Tools.h"
#include "foundation/TvPaths.h"
#include "foundation/forms/QtServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace km {

namespace {

// Moves the options between m_settings and the dialog's controls: loadControls fills the controls
// and storeControls writes them back. Certainty marks take a separate path, as text in a
// CertaintyMarkEdits on the way in and out, and return to storeControls as a finished record.
// Colours and fonts can't be read back from what is drawn, so each colour is kept as a property of
// its sample frame and the fonts in m_fonts. The pickers change just these held values, and
// m_settings changes in storeControls.
QString folderText(const std::filesystem::path& folder)
{
    return toQString(folder.string());
}

std::filesystem::path folderOf(const QLineEdit* edit)
{
    return FolderWithDelimiter(toStored(edit->text()));
}

// Keeps the number in a property beside painting it, so colourShown returns exactly what was set
// instead of deriving it from the palette.
void showColour(QFrame* sample, std::int32_t colour)
{
    sample->setProperty("colour", colour);
    auto palette = sample->palette();
    palette.setColor(QPalette::Window, colourOf(colour));
    sample->setPalette(palette);
}

std::int32_t colourShown(const QFrame* sample)
{
    // A frame that never had a colour set gives 0, the result of toInt() on an empty QVariant.
    return sample->property("colour").toInt();
}

} // namespace

void TOptionsForm::loadControls()
{
    const auto& s = m_settings;
    // An empty label leaves the list entry with the text it already has.
    const auto orderItem = [this](int index, const std::string& label) {
        if (!label.empty())
            cboCandOrder->setItemText(index, toQString(label));
    };
    orderItem(0, s.CandNoLabel);
    orderItem(1, s.CandNameLabel);
    // Any stored order other than 1 selects the first entry, so a 2 in the settings is shown as 0.
    cboCandOrder->setCurrentIndex(s.CandListOrder == 1 ? 1 : 0);
    // The box asks the opposite of the setting: UseShortNames false shows as ticked, and
    // storeControls turns it round again.
    cboShowFullNames->setChecked(!s.UseShortNames);
    chkQueryOnExit->setChecked(s.QueryOnExit);
    cbReopenRecent->setChecked(s.ReopenRecent);
    cbShowTips->setChecked(s.ShowTipAtStart);
    // With no tips file the panel is hidden, but its box was still loaded above, so storing writes
    // the same value back.
    pnlTips->setVisible(!TipsFileName().empty());

    chkNegativeScoring->setChecked(s.NegativeScoring);
    chkZero->setChecked(s.NegativeZero);
    cbAllowTestQn->setChecked(s.AllowTestQns);
    cbCheckCorrectAnswers->setChecked(s.CheckCorrectAnswers);

    cbStopOnError->setChecked(s.StopOnError);
    cbStopOnMissing->setChecked(s.StopOnMissing);
    cbRejectCandNoErrors->setChecked(s.RejectCandNoErrors);
    cbAutoOverwrite->setChecked(s.AutoOverwrite);
    spCandWarningLimit->setValue(s.CandsWarning);
    chkForceImport->setChecked(s.ForceImport);
    chkShowScanSummary->setChecked(s.ShowScanSummary);
    cbStopOnBlank->setChecked(s.StopOnBlank);

    txCandNoLabel->setText(toQString(s.CandNoLabel));
    txCandNameLabel->setText(toQString(s.CandNameLabel));
    showColour(pnlErrorColour, s.ErrorColour);
    showColour(pnlAuditColour, s.AuditColour);
    cbSingleClickCand->setChecked(s.SingleClickCand);

    edtDatabaseDir->setText(folderText(s.DatabaseFolder));
    // Decides whether the database folder can be browsed for, by whether the definitions file can
    // be written.
    databaseBrowseButton->setEnabled(IsIniWritable(s.DefinitionsFile, true));
    txResponseFileDir->setText(folderText(s.ResponseFolder));
    txImportFileDir->setText(folderText(s.ImportFolder));
    edtIVLTDir->setText(folderText(s.ItemVaultFolder));
    txImportExtension->setText(toQString(s.UserExtension));
    txExportExtension->setText(toQString(s.ExportExtension));
    chkForceExtension->setChecked(s.ForceExpExt);

    txKMReportHeader->setText(toQString(s.ReportHeader));
    // Heading font first, body font second; storeControls and pickFont use the same positions.
    m_fonts = {s.HeaderFont, s.BodyFont};
    SetEditBoxFont(txHeaderFont, s.HeaderFont);
    SetEditBoxFont(txBodyFont, s.BodyFont);
    cbReportFooter->setChecked(s.ReportFooter);
    cbOpenReportFiles->setChecked(s.OpenReportFiles);

    loadCertaintyMarks();
}

// Turns the numeric marks into text, the form the edits hold, and hands them to setCertaintyEdits.
void TOptionsForm::loadCertaintyMarks()
{
    const auto& cm = m_settings.CertaintyMarkSettings;
    CertaintyMarkEdits edits;
    edits.levels = cm.LevelCount;
    // Copies each slot, not just the levels in use, so marks of hidden levels survive a load and a
    // later raise of the level count.
    for (std::size_t i = 0; i < kCertaintyLevelSlots; ++i) {
        edits.correct[i] = std::to_string(cm.CorrectMarks[i]);
        edits.wrong[i] = std::to_string(cm.WrongMarks[i]);
    }
    edits.noResponse = cm.NoResponse;
    edits.noResponseScore = std::to_string(cm.NoResponseScore);
    edits.correctNoResponse = cm.CorrectNoResponse;
    edits.correctNoResponseScore = std::to_string(cm.CorrectNoResponseScore);
    edits.maxIncorrect = cm.MaxIncorrect;
    edits.showRaw = cm.ShowRaw;
    setCertaintyEdits(edits);
}

void TOptionsForm::setCertaintyEdits(const CertaintyMarkEdits& edits)
{
    speLevels->setValue(edits.levels);
    for (std::size_t i = 0; i < kCertaintyLevelSlots; ++i) {
        edtCorrect[i]->setText(QString::fromStdString(edits.correct[i]));
        edtWrong[i]->setText(QString::fromStdString(edits.wrong[i]));
    }
    chkNoResponse->setChecked(edits.noResponse);
    edtNoResponse->setText(QString::fromStdString(edits.noResponseScore));
    // The score can be edited just while its box is ticked. Set directly, since setChecked signals
    // nothing when the state stays the same.
    edtNoResponse->setEnabled(edits.noResponse);
    chkCorrectNoResponse->setChecked(edits.correctNoResponse);
    edtCorrectNoResponse->setText(QString::fromStdString(edits.correctNoResponseScore));
    edtCorrectNoResponse->setEnabled(edits.correctNoResponse);
    seSAMaxIncorrect->setValue(edits.maxIncorrect);
    (edits.showRaw ? rawRadioButton : percentageRadioButton)->setChecked(true);
    // Called outright because setting an unchanged level count emits no change signal, and the
    // visible edits must match in any case.
    showLevels();
}

// Collects the marks as typed, hidden levels included. Nothing is parsed or checked here, so the
// scores may be empty or not numbers.
CertaintyMarkEdits TOptionsForm::certaintyEdits() const
{
    CertaintyMarkEdits edits;
    edits.levels = speLevels->value();
    for (std::size_t i = 0; i < kCertaintyLevelSlots; ++i) {
        edits.correct[i] = edtCorrect[i]->text().toStdString();
        edits.wrong[i] = edtWrong[i]->text().toStdString();
    }
    edits.noResponse = chkNoResponse->isChecked();
    edits.noResponseScore = edtNoResponse->text().toStdString();
    edits.correctNoResponse = chkCorrectNoResponse->isChecked();
    edits.correctNoResponseScore = edtCorrectNoResponse->text().toStdString();
    edits.maxIncorrect = seSAMaxIncorrect->value();
    // One button is enough to read, as setCertaintyEdits treats the two as a pair of opposites.
    edits.showRaw = rawRadioButton->isChecked();
    return edits;
}

// The edits of the levels in use show; "Most sure" stands above the last.
void TOptionsForm::showLevels()
{
    const int levels = speLevels->value();
    for (int level = 0; level < kCertaintyLevelSlots; ++level) {
        // Levels count from 0, so with 3 in use the edits 0, 1 and 2 show and the rest are hidden
        // with their text kept.
        edtCorrect[static_cast<std::size_t>(level)]->setVisible(level < levels);
        edtWrong[static_cast<std::size_t>(level)]->setVisible(level < levels);
    }
    // Taken out of its old cell before being placed again in row 0, at the column equal to the
    // level count: column 3 for three levels.
    m_levelGrid->removeWidget(mostSureLabel);
    m_levelGrid->addWidget(mostSureLabel, 0, levels);
}

// The certainty marks arrive as a ready record, since the edits hold unchecked text; the other
// values are read straight from the controls.
void TOptionsForm::storeControls(const TCertaintyMarkSettings& certainty)
{
    auto& s = m_settings;
    // An index of -1, when nothing is selected, is stored as 0 like the first entry.
    s.CandListOrder = static_cast<std::int16_t>(cboCandOrder->currentIndex() == 1 ? 1 : 0);
    s.UseShortNames = !cboShowFullNames->isChecked();
    s.QueryOnExit = chkQueryOnExit->isChecked();
    s.ReopenRecent = cbReopenRecent->isChecked();
    s.ShowTipAtStart = cbShowTips->isChecked();

    s.NegativeScoring = chkNegativeScoring->isChecked();
    s.NegativeZero = chkZero->isChecked();
    s.AllowTestQns = cbAllowTestQn->isChecked();
    s.CheckCorrectAnswers = cbCheckCorrectAnswers->isChecked();

    s.StopOnError = cbStopOnError->isChecked();
    s.StopOnMissing = cbStopOnMissing->isChecked();
    s.RejectCandNoErrors = cbRejectCandNoErrors->isChecked();
    s.AutoOverwrite = cbAutoOverwrite->isChecked();
    s.CandsWarning = spCandWarningLimit->value();
    s.ForceImport = chkForceImport->isChecked();
    s.ShowScanSummary = chkShowScanSummary->isChecked();
    s.StopOnBlank = cbStopOnBlank->isChecked();

    s.CandNoLabel = toStored(txCandNoLabel->text());
    s.CandNameLabel = toStored(txCandNameLabel->text());
    // Read from the frame's property, where loadControls or pickColour put it.
    s.ErrorColour = colourShown(pnlErrorColour);
    s.AuditColour = colourShown(pnlAuditColour);
    s.SingleClickCand = cbSingleClickCand->isChecked();

    s.DatabaseFolder = folderOf(edtDatabaseDir);
    s.ResponseFolder = folderOf(txResponseFileDir);
    s.ImportFolder = folderOf(txImportFileDir);
    s.ItemVaultFolder = folderOf(edtIVLTDir);
    // Lowered on storing, whatever case the edit shows: "DAT" is stored as "dat".
    s.UserExtension = toStored(txImportExtension->text().toLower());
    s.ExportExtension = toStored(txExportExtension->text().toLower());
    s.ForceExpExt = chkForceExtension->isChecked();

    s.ReportHeader = toStored(txKMReportHeader->text());
    // The sample edits show an adjusted font, so the unaltered ones come from m_fonts.
    s.HeaderFont = m_fonts.at(0);
    s.BodyFont = m_fonts.at(1);
    s.ReportFooter = cbReportFooter->isChecked();
    s.OpenReportFiles = cbOpenReportFiles->isChecked();

    s.CertaintyMarkSettings = certainty;
}

// Shows the font by drawing the sample text in it; the edit serves as display and is not read
// back.
void TOptionsForm::SetEditBoxFont(QLineEdit* edit, const TReportFont& font)
{
    QFont shown(toQString(font.Name));
    // Sizes of 0 or less become 1, because QFont accepts only point sizes above zero.
    shown.setPointSize(std::max(font.Size, 1));
    const auto styles = StrToFontStyles(font.Style);
    shown.setBold(styles & fsBold);
    shown.setItalic(styles & fsItalic);
    edit->setFont(shown);
    edit->setText(toQString(FontSampleText(font)));
}

void TOptionsForm::browseFolder(QLineEdit* edit, const QString& caption)
{
    // A folder edit still showing "(none)" starts the picker nowhere.
    const std::filesystem::path start =
        edit->text() == QStringLiteral("(none)") ? std::string() : toStored(edit->text());
    // The folder goes through FolderWithDelimiter as it does in folderOf, so the edit shows the
    // form that will be stored. With no folder chosen the edit keeps its text.
    if (const auto chosen = m_services.folders.selectDirectory(toStored(caption), start))
        edit->setText(toQString(FolderWithDelimiter(*chosen).string()));
}

// Offers the colour now shown, which may differ from the one in m_settings if it was picked
// earlier in this session.
void TOptionsForm::pickColour(QFrame* sample)
{
    if (const auto colour = chooseColour(colourShown(sample)))
        showColour(sample, *colour);
}

void TOptionsForm::pickFont(QLineEdit* sample)
{
    // A reference into m_fonts, so assigning the chosen font is what storeControls later picks up;
    // the edit's identity decides between heading and body.
    auto& font = m_fonts.at(sample == txHeaderFont ? 0 : 1);
    if (const auto chosen = chooseFont(font)) {
        font = *chosen;
        SetEditBoxFont(sample, font);
    }
}

} // namespace km
