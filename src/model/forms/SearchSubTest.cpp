/*
 * Lists an exam tree and remembers which row the operator picked. SetRootExam() must come first,
 * as each showing refills the list from that tree through FormShow(). OK and a double click share
 * one handler, which stores the row and then closes the dialog with mrOk. The caller gets only a
 * position, so it has to count through the tree in the order ListExamTree() gives.
 */
#include "model/forms/SearchSubTest.h"

#include "foundation/forms/QtServices.h"
#include "foundation/forms/TvdButtons.h"
#include "model/exam/SubTestChoice.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace km {

TfrmSearchSubTest::TfrmSearchSubTest(QWidget* parent) : TfrmBase("TfrmSearchSubTest", parent)
{
    setObjectName(QStringLiteral("frmSearchSubTest"));
    setWindowTitle(QStringLiteral("Search for Candidates by Sub-test Taken"));
    auto* caption = new QLabel(QStringLiteral("Select Sub-test"), this);
    caption->setObjectName(QStringLiteral("lblSubTest"));
    lbxSubTests = new QListWidget(this);
    lbxSubTests->setObjectName(QStringLiteral("lbxSubTests"));
    caption->setBuddy(lbxSubTests);
    fraButtons = new TfraButtons(this);
    fraButtons->btnOK->setProperty("modalResult", 0);
    connect(fraButtons->btnOK, &QPushButton::clicked, this, [this] { fraButtonsbtnOKClick(); });
    connect(lbxSubTests, &QListWidget::itemDoubleClicked, this, [this] { fraButtonsbtnOKClick(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(lbxSubTests);
    layout->addWidget(fraButtons);
    resize(320, 300);
}

void TfrmSearchSubTest::SetRootExam(const TExamInfo& root)
{
    // Only the address is kept, so the tree must outlive every showing of the dialog.
    m_root = &root;
}

void TfrmSearchSubTest::showEvent(QShowEvent* event)
{
    FormShow();
    TfrmBase::showEvent(event);
}

void TfrmSearchSubTest::FormShow()
{
    m_chosen = 0;
    lbxSubTests->clear();
    if (!m_root)
        return;
    for (const auto& entry : ListExamTree(*m_root))
        lbxSubTests->addItem(toQString(ExamTreeEntryText(entry)));
}

void TfrmSearchSubTest::fraButtonsbtnOKClick()
{
    // An item can be current without being selected, and that counts as no choice.
    m_chosen = lbxSubTests->currentItem() && lbxSubTests->currentItem()->isSelected() ? lbxSubTests->currentRow() : -1;
    done(mrOk);
}

} // namespace km
