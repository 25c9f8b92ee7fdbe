/*
 * Asks the operator for a first and a last candidate number and hands them back in Start and End.
 * The constructor builds the two spin boxes and the buttons, and a click on OK runs btnOKClick,
 * which puts the pair in ascending order before it closes the dialog. A caller reads Start and End
 * after exec has returned mrOk; until then both stay at 0.
 */
#include "workspace/forms/response/CandidateRangeDialog.h"

#include "foundation/services/MessageService.h"
#include "foundation/forms/TvdButtons.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace km {

namespace {

// Nine digits fit both the int of the spin box and the 32-bit Start and End.
constexpr int kHighestNumber = 999999999;

} // namespace

TfrmCandidateRange::TfrmCandidateRange(MessageService& messages, QWidget* parent)
    : TfrmBase("TfrmCandidateRange", parent), m_messages(messages)
{
    setObjectName(QStringLiteral("frmCandidateRange"));
    setWindowTitle(QStringLiteral("Candidate Range"));

    auto* grid = new QGridLayout;
    const auto row = [&](int at, const char* name, const char* caption, const char* explanation) {
        auto* spin = new QSpinBox(this);
        spin->setObjectName(QString::fromLatin1(name));
        spin->setRange(0, kHighestNumber);
        spin->setValue(0);
        auto* label = new QLabel(QString::fromLatin1(caption), this);
        label->setBuddy(spin);
        auto* text = new QLabel(QString::fromLatin1(explanation), this);
        // Each call fills two grid rows: spEnd, with `at` 1, has its explanation on row 2 and its
        // label and box on row 3.
        grid->addWidget(text, at * 2, 0, 1, 2);
        grid->addWidget(label, at * 2 + 1, 0);
        grid->addWidget(spin, at * 2 + 1, 1);
        return spin;
    };
    spStart = row(0, "spStart", "&Start", "Set the start to the FIRST candidate number value ");
    spEnd = row(1, "spEnd", "&End", "Set the end to the LAST candidate number value ");

    fraButtons = new TfraButtons(this);
    // btnOKClick closes the dialog itself with done(mrOk), so that a refused swap can leave it
    // open.
    fraButtons->btnOK->setProperty("modalResult", 0);
    connect(fraButtons->btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(fraButtons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmCandidateRange::btnOKClick()
{
    // Equal values pass as a range of one number. With 20 and 10 typed, Yes turns them into 10 and
    // 20; another answer returns with the typed values untouched.
    if (spEnd->value() < spStart->value()) {
        if (m_messages.show(MessageType::Warning,
                            "The start values should be less than the end value, \r\n"
                            "Would you like to swap these values and continue?",
                            {MessageButton::Yes, MessageButton::No, MessageButton::Help}, kNoHelpContext)
            != mrYes)
            return;
        const int start = spStart->value();
        spStart->setValue(spEnd->value());
        spEnd->setValue(start);
    }
    Start = spStart->value();
    End = spEnd->value();
    done(mrOk);
}

} // namespace km
