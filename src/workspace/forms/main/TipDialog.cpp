/*
 * Builds the tip dialog and fills it with randomly picked tips. Execute puts a first tip into the
 * text field before it opens the dialog, and the Next Tip button replaces it through the same
 * ShowRandomTip. The tick of the check box is only reported by ShowTips and not saved here, so the
 * caller reads it once Execute has returned.
 */
#include "workspace/forms/main/TipDialog.h"

#include "foundation/services/MessageService.h"
#include "foundation/forms/QtServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace km {

TfrmTip::TfrmTip(TipSource::Picker picker, QWidget* parent)
    : TfrmBase("TfrmTip", parent), m_tips(std::move(picker))
{
    setObjectName(QStringLiteral("frmTip"));
    resize(352, 199);

    auto* imgBulb = new QLabel(this);
    imgBulb->setObjectName(QStringLiteral("imgBulb"));
    imgBulb->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    lblTip = new QLabel(tr("Tip of the Day"), this);
    lblTip->setObjectName(QStringLiteral("lblTip"));
    auto headingFont = lblTip->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
    lblTip->setFont(headingFont);

    mTip = new QPlainTextEdit(this);
    mTip->setObjectName(QStringLiteral("mTip"));
    mTip->setReadOnly(true);
    mTip->setFrameShape(QFrame::NoFrame);
    // Without focus the read-only text shows no caret and stays out of the tab order, which leaves
    // the keyboard to the check box and the buttons.
    mTip->setFocusPolicy(Qt::NoFocus);

    chkShowTips = new QCheckBox(tr("Show Tips"), this);
    chkShowTips->setObjectName(QStringLiteral("chkShowTips"));
    chkShowTips->setChecked(true);
    btnNext = new QPushButton(tr("&Next Tip"), this);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    btnClose = new QPushButton(tr("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));

    auto* heading = new QHBoxLayout;
    heading->addStretch();
    heading->addWidget(imgBulb);
    heading->addWidget(lblTip);
    heading->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(chkShowTips);
    buttons->addStretch();
    buttons->addWidget(btnNext);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    layout->addWidget(mTip, 1);
    layout->addLayout(buttons);

    connect(btnNext, &QPushButton::clicked, this, [this] { ShowRandomTip(); });
    // The classic Close button had no action of its own; a button that does
    // nothing is no use to anyone, so it closes the dialog.
    connect(btnClose, &QPushButton::clicked, this, &TfrmTip::accept);
    btnClose->setFocus();
}

bool TfrmTip::ShowRandomTip()
{
    // An empty result leaves the field as it was, so Next Tip keeps the old tip on display when no
    // other can be had.
    const auto tip = m_tips.RandomTip();
    if (!tip)
        return false;
    mTip->setPlainText(toQString(*tip));
    return true;
}

int TfrmTip::Execute()
{
    setWindowTitle(QApplication::applicationName() + tr(" Tip"));
    // The tip is fetched before exec, so the dialog does not open without one. On a fresh dialog
    // ShowTips still returns true then, as the box starts ticked.
    if (!ShowRandomTip())
        return mrNone;
    return exec();
}

bool TfrmTip::ShowTips() const
{
    return chkShowTips->isChecked();
}

} // namespace km
