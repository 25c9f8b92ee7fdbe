/*
 * Asks what to do with responses that are already stored, in a modal dialog of fixed size. The
 * three answer buttons end it through done() with their own CandExistsAnswer code, which exec()
 * hands back to the caller. The label of the candidate number is fixed at construction, while the
 * number itself comes from setCandNo, so one dialog can serve several candidates.
 */
#include "workspace/forms/intake/CandidateExistsDialog.h"

#include "foundation/forms/QtServices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace km {

namespace {

// The label belongs to the parent widget, which deletes it.
QLabel* text(QWidget* parent, const char* name, const char* caption)
{
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

TfrmCandExists::TfrmCandExists(std::string candNoLabel, QWidget* parent)
    : TfrmBase("TfrmCandExists", parent), m_label(std::move(candNoLabel))
{
    setObjectName(QStringLiteral("frmCandExists"));
    setWindowTitle(QStringLiteral("Overwrite?"));
    setFixedSize(415, 150);

    auto* heading = text(this, "lblOnFile", "This paper for this candidate is already on file");
    auto font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    lblCandNo = text(this, "lblCandNo", "");
    auto* useReplace = text(this, "lblReplace", "Use replace to overwite existing data.");
    auto* useReject = text(this, "lblReject", "Use reject to keep existing data.");
    auto* useView = text(this, "lblView", "Use view to see existing data.");

    // Captures this so the new buttons become children of the dialog.
    const auto button = [this](const char* name, const char* caption, const char* hint) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(QString::fromLatin1(hint));
        return b;
    };
    btnReplace = button("btnReplace", "&Replace", "Overwrite existing data");
    btnReject = button("btnReject", "Re&ject", "Keep existing data");
    btnView = button("btnView", "&View Existing", "View existing data");
    btnHelp = button("btnHelp", "&Help", "Help on overwriting data");
    // Return answers Replace unless another button has the focus.
    btnReplace->setDefault(true);
    // The codes 5, 7 and 6 are passed straight to done(), so they stay distinct from QDialog's own
    // Accepted (1) and Rejected (0).
    connect(btnReplace, &QPushButton::clicked, this, [this] { done(kCandExistsReplace); });
    connect(btnReject, &QPushButton::clicked, this, [this] { done(kCandExistsReject); });
    connect(btnView, &QPushButton::clicked, this, [this] { done(kCandExistsView); });
    // Does not call done(), so the question stays open behind the help.
    connect(btnHelp, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(lblCandNo);
    layout->addWidget(useReplace);
    layout->addWidget(useReject);
    layout->addWidget(useView);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (auto* b : {btnReplace, btnReject, btnView, btnHelp})
        buttons->addWidget(b);
    layout->addLayout(buttons);
}

void TfrmCandExists::setCandNo(const std::string& number)
{
    // Replaces the whole text: the label "Candidate" and the number "0042" show as "Candidate
    // 0042", with two spaces between.
    lblCandNo->setText(toQString(m_label + "  " + number));
}

} // namespace km
