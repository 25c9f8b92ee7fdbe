/*
 * Gives the pages of the options dialog their common building blocks. The constructor installs a
 * vertical layout, which column() returns, and the helpers make named controls. option() and
 * explain() add to the layout of the box they are given, so a group box needs its own QVBoxLayout
 * first. labelledEdit() fills a row of the caller's grid, while button() and spin() leave the
 * placing to the caller.
 */
#include "workspace/forms/options/SettingsPage.h"

#include "foundation/services/FolderPicker.h"
#include "foundation/forms/FormParts.h"
#include "foundation/forms/QtServices.h"
#include "workspace/options/OptionsModel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace km {

SettingsPage::SettingsPage(const char* name, QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(name));
    new QVBoxLayout(this);
}

QVBoxLayout* SettingsPage::column() const
{
    return qobject_cast<QVBoxLayout*>(layout());
}

void SettingsPage::explain(QWidget* box, const char* text)
{
    auto* label = new QLabel(QString::fromLatin1(text), box);
    label->setWordWrap(true);
    label->setContentsMargins(20, 0, 0, 6);
    qobject_cast<QVBoxLayout*>(box->layout())->addWidget(label);
}

QCheckBox* SettingsPage::option(QWidget* box, const char* name, const char* caption, const char* explanation)
{
    auto* check = named(new QCheckBox(QString::fromLatin1(caption), box), name);
    // font() returns a copy, so the bold font must be set again.
    auto font = check->font();
    font.setBold(true);
    check->setFont(font);
    qobject_cast<QVBoxLayout*>(box->layout())->addWidget(check);
    if (explanation)
        explain(box, explanation);
    return check;
}

QLineEdit* SettingsPage::labelledEdit(QGridLayout* grid, int row, const char* name, const char* caption,
                                      int maxLength)
{
    auto* edit = named(new QLineEdit(this), name);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    auto* label = new QLabel(QString::fromLatin1(caption), this);
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

QPushButton* SettingsPage::button(QWidget* owner, const char* name, const char* caption)
{
    return named(new QPushButton(QString::fromLatin1(caption), owner), name);
}

QSpinBox* SettingsPage::spin(QWidget* owner, const char* name, int minimum, int maximum)
{
    auto* box = named(new QSpinBox(owner), name);
    box->setRange(minimum, maximum);
    return box;
}

void SettingsPage::browseFolder(FolderPicker& folders, QLineEdit* edit, const QString& caption)
{
    // "(none)" stands for no folder and becomes an empty path; other text is converted and used as
    // the starting folder.
    const std::filesystem::path start =
        edit->text() == QStringLiteral("(none)") ? std::string() : toStored(edit->text());
    // Without a choice the edit keeps its text. A chosen folder is written with its closing
    // delimiter.
    if (const auto chosen = folders.selectDirectory(toStored(caption), start))
        edit->setText(toQString(FolderWithDelimiter(*chosen).string()));
}

} // namespace km
