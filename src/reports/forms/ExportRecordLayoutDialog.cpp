// The record layout dialog of the custom export.
#include "reports/forms/ExportRecordLayoutDialog.h"

#include "foundation/forms/QtServices.h"
#include "foundation/forms/TvdButtons.h"
#include "platform/ini/IniFile.h"

#include "foundation/forms/FormParts.h"
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace km {

namespace {

// Numbers the buttons from 0 in list order. These ids are also the stored Separator and Delimiter
// values, so reordering a list would change the meaning of stored layouts. The id gives the cell
// too: with two columns id 1 goes to row 0, column 1; with one column id 3 goes to row 3, column
// 0.
QButtonGroup* radioGroup(QGroupBox* box, std::initializer_list<std::pair<const char*, QString>> items, int columns)
{
    auto* group = new QButtonGroup(box);
    auto* grid = new QGridLayout(box);
    int id = 0;
    for (const auto& [name, caption] : items) {
        auto* button = named(new QRadioButton(caption, box), name);
        group->addButton(button, id);
        grid->addWidget(button, id / columns, id % columns);
        ++id;
    }
    return group;
}

} // namespace

// Builds the three radio groups and their edits, connects them and only then loads the stored
// layout, which needs all of them in place. `listSeparator` is used just for the caption of the
// first field delimiter.
TfrmExportRecord::TfrmExportRecord(ini::CustomIniFile& settings, bool writable, const std::string& listSeparator,
    QWidget* parent)
    : TfrmBase("TfrmExportRecord", parent), m_settings(settings), m_writable(writable)
{
    setWindowTitle(QStringLiteral("Record Layout"));
    auto* column = new QVBoxLayout(this);

    auto* structure = named(new QGroupBox(QStringLiteral("Record Structure"), this), "rgpStructure");
    m_structure = radioGroup(structure,
        {{"rbVariable", QStringLiteral("Variable Length Fields")}, {"rbFixed", QStringLiteral("Fixed Length Fields")}},
        2);
    column->addWidget(structure);

    auto* names = new QGroupBox(QStringLiteral("Field Names"), this);
    chkFieldNames = named(new QCheckBox(QStringLiteral("&Export field names as first row"), names), "chkFieldNames");
    (new QHBoxLayout(names))->addWidget(chkFieldNames);
    column->addWidget(names);

    // A separator of "," gives the caption "Comma"; with ";" it reads "Windows List Separator
    // (';')".
    const QString first = listSeparator == ","
        ? QStringLiteral("Comma")
        : QStringLiteral("Windows List Separator ('") + toQString(listSeparator) + QStringLiteral("')");
    rgpFieldDelimiter = named(new QGroupBox(QStringLiteral("Field Delimiter"), this), "rgpFieldDelimiter");
    m_field = radioGroup(rgpFieldDelimiter,
        {{"rbComma", first}, {"rbTab", QStringLiteral("Tab")}, {"rbSpace", QStringLiteral("Space")},
            {"rbFieldOther", QStringLiteral("Other")}},
        1);
    edtField = named(new QLineEdit(rgpFieldDelimiter), "edtField");
    edtField->setMaxLength(1);
    // Row 3, column 1 is the cell beside "Other", which has id 3 in a one-column group. The cast
    // holds because radioGroup() gave the box a QGridLayout.
    static_cast<QGridLayout*>(rgpFieldDelimiter->layout())->addWidget(edtField, 3, 1);
    column->addWidget(rgpFieldDelimiter);

    rgpStringDelimiter = named(new QGroupBox(QStringLiteral("String Delimiter"), this), "rgpStringDelimiter");
    m_string = radioGroup(rgpStringDelimiter,
        {{"rbNone", QStringLiteral("None")}, {"rbSingle", QStringLiteral("Single Quote (')")},
            {"rbDouble", QStringLiteral("Double Quote (\")")}, {"rbStringOther", QStringLiteral("Other")}},
        1);
    edtString = named(new QLineEdit(rgpStringDelimiter), "edtString");
    edtString->setMaxLength(1);
    static_cast<QGridLayout*>(rgpStringDelimiter->layout())->addWidget(edtString, 3, 1);
    column->addWidget(rgpStringDelimiter);

    fraButtons = named(new TfraButtons(this), "fraButtons");
    fraButtons->btnOK->setProperty("modalResult", 0);
    column->addWidget(fraButtons);

    // idClicked comes from clicks only, not from setChecked(), which is why LoadRecordLayout()
    // calls UpdateControls() itself.
    for (QButtonGroup* group : {m_structure, m_field, m_string})
        connect(group, &QButtonGroup::idClicked, this, [this] { UpdateControls(); });
    for (QLineEdit* edit : {edtField, edtString})
        connect(edit, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    connect(fraButtons->btnOK, &QPushButton::clicked, this, &TfrmExportRecord::okClicked);

    LoadRecordLayout();
}

void TfrmExportRecord::LoadRecordLayout()
{
    // The km:: prefix is needed: the member function of the same name hides the free one that
    // reads the settings.
    const ExportRecordLayout stored = km::LoadRecordLayout(m_settings);
    m_structure->button(stored.FixedLength ? 1 : 0)->setChecked(true);
    chkFieldNames->setChecked(stored.FieldNames);
    // button() returns null for an unknown id, so Separator and Delimiter must lie between 0 and 3
    // here.
    m_field->button(stored.Separator)->setChecked(true);
    m_string->button(stored.Delimiter)->setChecked(true);
    // The character is shown only for "Other". substr(0, 1) of an empty text is valid and stays
    // empty, which leaves OK disabled for variable records until a character is typed.
    if (stored.Separator == 3)
        edtField->setText(toQString(stored.SepChar.substr(0, 1)));
    if (stored.Delimiter == 3)
        edtString->setText(toQString(stored.DelimChar.substr(0, 1)));
    UpdateControls();
}

// Derives every enabled state from the current choices, so it can run at any time and in any
// order. With variable length, "Other" and an empty edit, OK is disabled; switching to fixed
// length greys both delimiter groups and enables OK again, as their content no longer matters.
void TfrmExportRecord::UpdateControls()
{
    const bool variable = m_structure->checkedId() == 0;
    rgpFieldDelimiter->setEnabled(variable);
    rgpStringDelimiter->setEnabled(variable);
    const bool fieldOther = m_field->checkedId() == 3;
    const bool stringOther = m_string->checkedId() == 3;
    edtField->setEnabled(variable && fieldOther);
    edtString->setEnabled(variable && stringOther);
    // An "Other" delimiter needs its character: a record without one would
    // run its fields together.
    fraButtons->btnOK->setEnabled(
        !variable || ((!fieldOther || !edtField->text().isEmpty()) && (!stringOther || !edtString->text().isEmpty())));
}

// Translates button ids back into the stored form, the reverse of LoadRecordLayout(). The two
// characters are filled only for "Other"; otherwise they keep the defaults of ExportRecordLayout.
ExportRecordLayout TfrmExportRecord::layout() const
{
    ExportRecordLayout layout;
    layout.FixedLength = m_structure->checkedId() == 1;
    layout.FieldNames = chkFieldNames->isChecked();
    // checkedId() is -1 when no button is checked; max() turns that into 0, the first choice.
    layout.Separator = std::max(m_field->checkedId(), 0);
    layout.Delimiter = std::max(m_string->checkedId(), 0);
    if (layout.Separator == 3)
        layout.SepChar = toStored(edtField->text());
    if (layout.Delimiter == 3)
        layout.DelimChar = toStored(edtString->text());
    return layout;
}

void TfrmExportRecord::okClicked()
{
    // Repeats the rule held in the button's state, so an "Other" without its character is neither
    // stored nor accepted, however this slot is reached.
    if (!fraButtons->btnOK->isEnabled())
        return;
    // Without write permission nothing is stored, yet the dialog still closes as accepted.
    if (m_writable)
        SaveRecordLayout(m_settings, layout());
    accept();
}

} // namespace km
