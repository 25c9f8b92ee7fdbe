// The editor panel both grade scheme windows share: the name, the score
// the grades are taken from, the comparison and the grade rows, with Save
// and Abandon.
#pragma once

#include "model/exam/GradeSchemeLibrary.h"

#include <QWidget>

#include <initializer_list>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace km {

// A named panel holding a row of named buttons (the action and form button
// panels of both grade scheme windows).
struct PanelButton {
    QPushButton** button;
    const char* name;
    const char* caption;
};
QWidget* makeButtonPanel(QWidget* parent, const char* name, std::initializer_list<PanelButton> buttons,
                         bool alignRight);

class GradeSchemeEditor : public QWidget {
    Q_OBJECT
public:
    explicit GradeSchemeEditor(QWidget* parent = nullptr);

    // Shows a scheme's fields (a scheme of id 0 shows as empty).
    void showScheme(const std::string& name, std::uint8_t selector, std::uint8_t type, const GradeRows& grades,
                    const GradeRows& values);
    void showScheme(const TGradeScheme& scheme);
    // Name empty, both groups on their first item, the rows emptied.
    void clearScheme();

    std::string name() const;
    std::uint8_t selector() const;
    std::uint8_t expressionType() const;
    // The grid's cells, each cut to a grade's length.
    GradeRows grades() const;
    GradeRows values() const;
    // Puts the cursor in the first grade cell.
    void goToFirstCell();

    QLineEdit* edSchemeName;
    QGroupBox* rgSelector;
    QGroupBox* rgType;
    QTableWidget* sgScheme;
    QWidget* pnlEditButtons;
    QPushButton* btnSave;
    QPushButton* btnAbandon;

private:
    GradeRows column(int c) const;

    QButtonGroup* m_selector;
    QButtonGroup* m_type;
};

} // namespace km
