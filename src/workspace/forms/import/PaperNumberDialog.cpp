/*
 * Asks for a paper number between 1 and a highest number the caller sets. The range starts as 1 to
 * 1 and QSpinBox clamps values to it, so SetPaperCount must come before SetPaperNo: SetPaperNo(3)
 * on a new dialog leaves 1.
 */
#include "workspace/forms/import/PaperNumberDialog.h"

#include "foundation/forms/TvdButtons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace km {

TfrmPaperNo::TfrmPaperNo(QWidget* parent) : TfrmBase("TfrmPaperNo", parent)
{
    setObjectName(QStringLiteral("frmPaperNo"));
    setWindowTitle(QStringLiteral("Paper Number"));
    lblPaperNo = new QLabel(QStringLiteral("Paper Number"), this);
    lblPaperNo->setObjectName(QStringLiteral("lblPaperNo"));
    spPaperNo = new QSpinBox(this);
    spPaperNo->setObjectName(QStringLiteral("spPaperNo"));
    spPaperNo->setRange(1, 1);
    lblPaperNo->setBuddy(spPaperNo);
    fraButtons = new TfraButtons(this);

    auto* row = new QHBoxLayout;
    row->addWidget(lblPaperNo);
    row->addWidget(spPaperNo);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(fraButtons);
}

void TfrmPaperNo::SetPaperCount(int count)
{
    // A count of 0 or less still gives the valid range 1 to 1.
    spPaperNo->setRange(1, std::max(count, 1));
}

void TfrmPaperNo::SetPaperNo(int paper)
{
    spPaperNo->setValue(paper);
}

int TfrmPaperNo::GetPaperNo() const
{
    return spPaperNo->value();
}

} // namespace km
