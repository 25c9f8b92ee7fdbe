// The certainty-marking page: the marks of each level and of no response.
#include "workspace/forms/options/SettingsPages.h"

#include "foundation/forms/FormParts.h"
#include "model/settings/KMGlob.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <string>
#include <utility>

namespace km {

namespace {

// Level marks and no-response scores take digits, "+" and "-" only.
void markEdit(QLineEdit* edit)
{
    // The pattern limits the characters, not their order, so "3-" can be typed too; whether the
    // text makes a usable mark is decided when check assembles the settings. The edit is the
    // validator's parent and deletes it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9+-]*")), edit));
    edit->setMaximumWidth(50);
}

} // namespace

// Builds the edits for all level slots at once; showLevels later hides the spare ones. The page
// shows nothing from the settings until load is called.
CertaintyPage::CertaintyPage(const char* name, QWidget* parent) : SettingsPage(name, parent)
{
    auto* scores = new QGroupBox(QStringLiteral("Certainty Marking scores"), this);
    auto* scoreColumn = new QVBoxLayout(scores);
    auto* levels = new QHBoxLayout;
    speLevels = spin(scores, "speLevels", 2, kCertaintyLevelSlots);
    auto* levelsLabel = new QLabel(QStringLiteral("Number of certainty levels"), scores);
    levelsLabel->setBuddy(speLevels);
    levels->addWidget(levelsLabel);
    levels->addWidget(speLevels);
    levels->addStretch();
    scoreColumn->addLayout(levels);

    m_levelGrid = new QGridLayout;
    m_levelGrid->addWidget(new QLabel(QStringLiteral("Least sure"), scores), 0, 1);
    // The label is created without a grid cell, because its column depends on the number of
    // levels; showLevels places it.
    mostSureLabel = named(new QLabel(QStringLiteral("Most sure"), scores), "mostSureLabel");
    m_levelGrid->addWidget(new QLabel(QStringLiteral("Correct Response"), scores), 1, 0);
    m_levelGrid->addWidget(new QLabel(QStringLiteral("Incorrect Response"), scores), 2, 0);
    for (int level = 0; level < kCertaintyLevelSlots; ++level) {
        const auto at = static_cast<std::size_t>(level);
        const auto suffix = std::to_string(level + 1);
        // Names count from 1, and so do the columns of the edits, since column 0 holds the row
        // captions: slot 0 is edtCorrect1 in column 1.
        edtCorrect[at] = named(new QLineEdit(scores), ("edtCorrect" + suffix).c_str());
        edtWrong[at] = named(new QLineEdit(scores), ("edtWrong" + suffix).c_str());
        markEdit(edtCorrect[at]);
        markEdit(edtWrong[at]);
        m_levelGrid->addWidget(edtCorrect[at], 1, level + 1);
        m_levelGrid->addWidget(edtWrong[at], 2, level + 1);
    }
    scoreColumn->addLayout(m_levelGrid);
    connect(speLevels, &QSpinBox::valueChanged, this, [this] { showLevels(); });

    auto* noResponse = new QGridLayout;
    chkCorrectNoResponse = named(
        new QCheckBox(QStringLiteral("If correct response but no certainty mark, score"), scores),
        "chkCorrectNoResponse");
    edtCorrectNoResponse = named(new QLineEdit(scores), "edtCorrectNoResponse");
    chkNoResponse = named(
        new QCheckBox(QStringLiteral("If incorrect response and no certainty mark, or no response, score"), scores),
        "chkNoResponse");
    edtNoResponse = named(new QLineEdit(scores), "edtNoResponse");
    noResponse->addWidget(chkCorrectNoResponse, 0, 0);
    noResponse->addWidget(edtCorrectNoResponse, 0, 1);
    noResponse->addWidget(chkNoResponse, 1, 0);
    noResponse->addWidget(edtNoResponse, 1, 1);
    // toggled fires only on a change, so these connections do not set the starting state of the
    // edits; setEdits does that.
    for (const auto& [box, edit] : {std::pair{chkCorrectNoResponse, edtCorrectNoResponse},
                                    std::pair{chkNoResponse, edtNoResponse}}) {
        markEdit(edit);
        connect(box, &QCheckBox::toggled, edit, &QWidget::setEnabled);
    }
    seSAMaxIncorrect = spin(scores, "seSAMaxIncorrect", 0, 100);
    auto* maxLabel = new QLabel(QStringLiteral("Maximum percentage of missing certainty scores"), scores);
    maxLabel->setBuddy(seSAMaxIncorrect);
    noResponse->addWidget(maxLabel, 2, 0);
    noResponse->addWidget(seSAMaxIncorrect, 2, 1);
    scoreColumn->addLayout(noResponse);
    column()->addWidget(scores);

    rgShowRaw = named(new QGroupBox(QStringLiteral("Display certainty mark score as"), this), "rgShowRaw");
    auto* showRaw = new QVBoxLayout(rgShowRaw);
    percentageRadioButton = named(new QRadioButton(QStringLiteral("Percentage"), rgShowRaw), "percentageRadioButton");
    rawRadioButton = named(new QRadioButton(QStringLiteral("Raw"), rgShowRaw), "rawRadioButton");
    showRaw->addWidget(percentageRadioButton);
    showRaw->addWidget(rawRadioButton);
    column()->addWidget(rgShowRaw);
    auto* defaults = button(this, "btnDefaults", "&Set Default");
    column()->addWidget(defaults, 0, Qt::AlignLeft);
    // The page's present contents go into the default function and its result replaces them in the
    // widgets only; the settings stay as they are until store is called.
    connect(defaults, &QPushButton::clicked, this, [this] { setEdits(DefaultCertaintyMarkEdits(edits())); });
    column()->addStretch();
}

// Turns the numbers of the settings into text, so that loading and the default button fill the
// page through the same setEdits. All slots are copied, including those above LevelCount.
void CertaintyPage::load(const TSystemRec& settings)
{
    const auto& cm = settings.CertaintyMarkSettings;
    CertaintyMarkEdits loaded;
    loaded.levels = cm.LevelCount;
    for (std::size_t i = 0; i < kCertaintyLevelSlots; ++i) {
        loaded.correct[i] = std::to_string(cm.CorrectMarks[i]);
        loaded.wrong[i] = std::to_string(cm.WrongMarks[i]);
    }
    loaded.noResponse = cm.NoResponse;
    loaded.noResponseScore = std::to_string(cm.NoResponseScore);
    loaded.correctNoResponse = cm.CorrectNoResponse;
    loaded.correctNoResponseScore = std::to_string(cm.CorrectNoResponseScore);
    loaded.maxIncorrect = cm.MaxIncorrect;
    loaded.showRaw = cm.ShowRaw;
    setEdits(loaded);
}

void CertaintyPage::store(TSystemRec& settings) const
{
    // The edits are checked again here, and nothing is written if there is a problem. store does
    // not report this, so a caller that has to tell the user calls check itself.
    const auto marks = check();
    if (!marks.problem)
        settings.CertaintyMarkSettings = marks.settings;
}

CertaintyMarkResult CertaintyPage::check() const
{
    return AssembleCertaintyMarks(edits());
}

void CertaintyPage::setEdits(const CertaintyMarkEdits& shown)
{
    // The spin box keeps the value between 2 and kCertaintyLevelSlots, so a stored count of 0 is
    // shown as 2, and edits returns that 2 afterwards.
    speLevels->setValue(shown.levels);
    for (std::size_t i = 0; i < kCertaintyLevelSlots; ++i) {
        edtCorrect[i]->setText(QString::fromStdString(shown.correct[i]));
        edtWrong[i]->setText(QString::fromStdString(shown.wrong[i]));
    }
    chkNoResponse->setChecked(shown.noResponse);
    edtNoResponse->setText(QString::fromStdString(shown.noResponseScore));
    // Set directly because setChecked emits no toggled when the tick is already as wanted; on a
    // first load with the option off, the edit would otherwise stay enabled.
    edtNoResponse->setEnabled(shown.noResponse);
    chkCorrectNoResponse->setChecked(shown.correctNoResponse);
    edtCorrectNoResponse->setText(QString::fromStdString(shown.correctNoResponseScore));
    edtCorrectNoResponse->setEnabled(shown.correctNoResponse);
    seSAMaxIncorrect->setValue(shown.maxIncorrect);
    (shown.showRaw ? rawRadioButton : percentageRadioButton)->setChecked(true);
    // Needed although valueChanged also calls it: setValue with an unchanged number emits nothing,
    // and on a first load the spare edits would then stay visible and the label without a cell.
    showLevels();
}

CertaintyMarkEdits CertaintyPage::edits() const
{
    CertaintyMarkEdits typed;
    typed.levels = speLevels->value();
    // Hidden slots are read as well, so what was typed there is still passed on after the number
    // of levels has been lowered.
    for (std::size_t i = 0; i < kCertaintyLevelSlots; ++i) {
        typed.correct[i] = edtCorrect[i]->text().toStdString();
        typed.wrong[i] = edtWrong[i]->text().toStdString();
    }
    typed.noResponse = chkNoResponse->isChecked();
    typed.noResponseScore = edtNoResponse->text().toStdString();
    typed.correctNoResponse = chkCorrectNoResponse->isChecked();
    typed.correctNoResponseScore = edtCorrectNoResponse->text().toStdString();
    typed.maxIncorrect = seSAMaxIncorrect->value();
    // Asking one radio is enough; with neither checked the result is percentage.
    typed.showRaw = rawRadioButton->isChecked();
    return typed;
}

// The edits of the levels in use show; "Most sure" stands above the last.
void CertaintyPage::showLevels()
{
    const int levels = speLevels->value();
    for (int level = 0; level < kCertaintyLevelSlots; ++level) {
        edtCorrect[static_cast<std::size_t>(level)]->setVisible(level < levels);
        edtWrong[static_cast<std::size_t>(level)]->setVisible(level < levels);
    }
    // Level n stands in column n, so with 3 levels the label moves to column 3, above the edits of
    // slot 2. It is taken out of its old cell before it gets the new one.
    m_levelGrid->removeWidget(mostSureLabel);
    m_levelGrid->addWidget(mostSureLabel, 0, levels);
}

} // namespace km
