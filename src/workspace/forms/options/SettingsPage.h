// One page of the options dialog: it makes its own controls and loads and
// stores its own part of the settings record.
#pragma once

#include <QWidget>

class QCheckBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace km {

class FolderPicker;
struct TSystemRec;

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    // `name` is the page's object name, which is also its help topic.
    SettingsPage(const char* name, QWidget* parent);

    // Fills the controls from the settings record.
    virtual void load(const TSystemRec& settings) = 0;
    // Writes the controls back; called only once every page's values passed.
    virtual void store(TSystemRec& settings) const = 0;

protected:
    QVBoxLayout* column() const;
    // The line of explanation under an option.
    void explain(QWidget* box, const char* text);
    // An option: its caption in bold, its explanation (when it has one)
    // under it, on `box` (the page itself or a group on it).
    QCheckBox* option(QWidget* box, const char* name, const char* caption, const char* explanation = nullptr);
    QLineEdit* labelledEdit(QGridLayout* grid, int row, const char* name, const char* caption, int maxLength = 0);
    QPushButton* button(QWidget* owner, const char* name, const char* caption);
    QSpinBox* spin(QWidget* owner, const char* name, int minimum, int maximum);
    // Lets the operator pick a folder for a folder edit; an edit still
    // showing "(none)" starts the picker nowhere.
    void browseFolder(FolderPicker& folders, QLineEdit* edit, const QString& caption);
};

} // namespace km
