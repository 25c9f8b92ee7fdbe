// The grade scheme editor panel.
#include "model/forms/GradeSchemeEditor.h"

#include "foundation/forms/QtServices.h"
#include "foundation/forms/Tools.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace km {
namespace {

// Gives each radio button its place in the list as its id, since the group's size before adding is
// 0, then 1, and so on. These ids are the numbers showScheme() takes and selector() and
// expressionType() return, so reordering the items changes what an existing scheme means. The list
// must not be empty, because button 0 is used without a check.
QButtonGroup* radioGroup(QGroupBox* box, std::initializer_list<const char*> items)
{
    auto* group = new QButtonGroup(box);
    auto* layout = new QVBoxLayout(box);
    for (const char* item : items) {
        auto* radio = new QRadioButton(item, box);
        group->addButton(radio, group->buttons().size());
        layout->addWidget(radio);
    }
    group->button(0)->setChecked(true);
    return group;
}

// An index with no button falls back to the first: 7 in the three-button selector group checks
// "Raw Score". Reading the group afterwards gives 0, not the 7 that was passed in.
void choose(QButtonGroup* group, int index)
{
    if (auto* button = group->button(index))
        button->setChecked(true);
    else
        group->button(0)->setChecked(true);
}

// Counts bytes of the stored text, not characters on the screen.
std::string cut(std::string text, std::size_t length)
{
    if (text.size() > length)
        text.resize(length);
    return text;
}

} // namespace

// Creates each button and writes it through the caller's pointer, so the members are valid only
// after this returns. The panel owns the buttons. They appear in list order, from left to right.
QWidget* makeButtonPanel(QWidget* parent, const char* name, std::initializer_list<PanelButton> buttons,
                         bool alignRight)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    auto* row = new QHBoxLayout(panel);
    if (alignRight)
        row->addStretch();
    for (const auto& b : buttons) {
        *b.button = new QPushButton(b.caption, panel);
        (*b.button)->setObjectName(b.name);
        row->addWidget(*b.button);
    }
    return panel;
}

GradeSchemeEditor::GradeSchemeEditor(QWidget* parent) : QWidget(parent)
{
    setObjectName("pnlEditor");
    edSchemeName = new QLineEdit(this);
    edSchemeName->setObjectName("edSchemeName");
    // Limits typing by QString length. name() cuts once more after conversion, because the stored
    // text can have a different length.
    edSchemeName->setMaxLength(static_cast<int>(kGradeSchemeNameLength));
    auto* nameLabel = new QLabel("&Name", this);
    nameLabel->setBuddy(edSchemeName);

    rgSelector = new QGroupBox("&Selector", this);
    rgSelector->setObjectName("rgSelector");
    // The order fixes the selector numbers: 0 raw score, 1 standard score, 2 weighted.
    m_selector = radioGroup(rgSelector, {"&Raw Score", "S&td. Score", "&Weighted"});
    rgType = new QGroupBox("&Expression Type", this);
    rgType->setObjectName("rgType");
    m_type = radioGroup(rgType, {"&Greater ", "&Greater or Equal"});

    sgScheme = new QTableWidget(kGradeRows, 2, this);
    sgScheme->setObjectName("sgScheme");
    sgScheme->setHorizontalHeaderLabels({"Grade", "Value"});
    sgScheme->setColumnWidth(0, 163);
    sgScheme->setColumnWidth(1, 54);
    // QTableWidget returns null for a cell that never had an item. Filling every cell here lets
    // showScheme() and column() use item() without a check.
    for (int r = 0; r < kGradeRows; ++r)
        for (int c = 0; c < 2; ++c)
            sgScheme->setItem(r, c, new QTableWidgetItem);
    auto* valuesLabel = new QLabel("&Values", this);
    valuesLabel->setBuddy(sgScheme);

    pnlEditButtons = makeButtonPanel(
        this, "pnlEditButtons", {{&btnSave, "btnSave", "&Save"}, {&btnAbandon, "btnAbandon", "&Abandon"}}, true);

    auto* column = new QVBoxLayout(this);
    column->addWidget(nameLabel);
    column->addWidget(edSchemeName);
    auto* groups = new QHBoxLayout;
    groups->addWidget(rgSelector);
    groups->addWidget(rgType);
    column->addLayout(groups);
    column->addWidget(valuesLabel);
    column->addWidget(sgScheme, 1);
    column->addWidget(new QLabel("Enter grades and values in descending order", this));
    column->addWidget(pnlEditButtons);
}

void GradeSchemeEditor::showScheme(const std::string& name, std::uint8_t selector, std::uint8_t type,
                                   const GradeRows& grades, const GradeRows& values)
{
    edSchemeName->setText(toQString(name));
    choose(m_selector, selector);
    choose(m_type, type);
    // The items have to survive this call, as the loop below writes through them.
    ClearStringGrid(*sgScheme);
    for (int r = 0; r < kGradeRows; ++r) {
        sgScheme->item(r, 0)->setText(toQString(grades[static_cast<std::size_t>(r)]));
        sgScheme->item(r, 1)->setText(toQString(values[static_cast<std::size_t>(r)]));
    }
}

void GradeSchemeEditor::showScheme(const TGradeScheme& scheme)
{
    showScheme(scheme.SchemeName, scheme.Selector, scheme.ExpressionType, scheme.Grades, scheme.Values);
}

void GradeSchemeEditor::clearScheme()
{
    showScheme({}, 0, 0, {}, {});
}

std::string GradeSchemeEditor::name() const
{
    return cut(toStored(edSchemeName->text()), kGradeSchemeNameLength);
}

std::uint8_t GradeSchemeEditor::selector() const
{
    // checkedId() is -1 when nothing is checked. Without the lower bound the cast would turn that
    // into 255.
    return static_cast<std::uint8_t>(std::max(0, m_selector->checkedId()));
}

std::uint8_t GradeSchemeEditor::expressionType() const
{
    return static_cast<std::uint8_t>(std::max(0, m_type->checkedId()));
}

GradeRows GradeSchemeEditor::column(int c) const
{
    GradeRows cells;
    // Every row is returned, blank ones included, so a grade and its value stay at the same index
    // in grades() and values().
    for (int r = 0; r < kGradeRows; ++r)
        cells[static_cast<std::size_t>(r)] = cut(toStored(sgScheme->item(r, c)->text()), kGradeTextLength);
    return cells;
}

GradeRows GradeSchemeEditor::grades() const
{
    return column(0);
}

GradeRows GradeSchemeEditor::values() const
{
    return column(1);
}

void GradeSchemeEditor::goToFirstCell()
{
    sgScheme->setCurrentCell(0, 0);
}

} // namespace km
