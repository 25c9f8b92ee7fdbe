// The progress dialog of a foreground update check: a description, a
// marquee bar and Cancel.
#pragma once

#include "supportlib/forms/QmForms.h"
#include "supportlib/forms/WalkingProgress.h"

#include <QLabel>
#include <QPushButton>

#include <functional>
#include <string_view>

namespace km::qm {

class Library;

class TqmProgressForm final : public TqmDialog {
    Q_OBJECT
public:
    explicit TqmProgressForm(Library& library, QWidget* parent = nullptr);

    void SetMarquee(bool on) { twWalkingProgress1->setActive(on); }
    void SetDescription(std::string_view text);
    TtwWalkingProgress& bar() noexcept { return *twWalkingProgress1; }

    // Runs when Cancel is pressed; the update check sets none.
    std::function<void()> onCancel;

private:
    void btnCancelClick();
    QLabel* lblDescription;
    QPushButton* btnCancel;
    TtwWalkingProgress* twWalkingProgress1;
};

} // namespace km::qm
