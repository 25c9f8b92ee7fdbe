/*
 * Shows the text of a run's log in a read-only window with its own caption. The caller fills it
 * with showRun and then runs it modally; Done closes it and Help leaves it open.
 */
#include "workspace/forms/intake/ScanLogViewer.h"

#include "foundation/forms/QtServices.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace km {

TfrmLogViewer::TfrmLogViewer(QWidget* parent) : TfrmBase("TfrmLogViewer", parent)
{
    setObjectName(QStringLiteral("frmLogViewer"));
    setWindowTitle(QStringLiteral("View Log"));
    resize(583, 417);

    mLog = new QPlainTextEdit(this);
    mLog->setObjectName(QStringLiteral("mLog"));
    mLog->setReadOnly(true);
    // A log line stays on one row however long it is, so columns remain aligned; the horizontal
    // bar reaches the rest.
    mLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    mLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    btnDone = new QPushButton(QStringLiteral("&Done"), this);
    btnDone->setObjectName(QStringLiteral("btnDone"));
    btnDone->setDefault(true);
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    connect(btnDone, &QPushButton::clicked, this, [this] { accept(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnDone);
    buttons->addWidget(btnHelp);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(mLog, 1);
    layout->addLayout(buttons);
}

// Replaces what an earlier call showed. Plain text is set so that characters such as < in the log
// appear as they are and are not read as markup.
void TfrmLogViewer::showRun(const std::string& caption, const std::string& text)
{
    setWindowTitle(toQString(caption));
    mLog->setPlainText(toQString(text));
}

} // namespace km
