// The capture buffer preview window.
#include "capture/forms/BufferPreviewForm.h"

#include "foundation/forms/QtServices.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace km {

TBufferPreviewForm::TBufferPreviewForm(const std::string& text, QWidget* parent) : QDialog(parent)
{
    // The contents are put in once, here, so the window shows a fixed snapshot of the text.
    setWindowTitle("Buffer Preview");
    resize(579, 306);
    mContents = new QPlainTextEdit(this);
    mContents->setObjectName("mContents");
    mContents->setReadOnly(true);
    mContents->setLineWrapMode(QPlainTextEdit::NoWrap);
    mContents->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mContents->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont fixed("Courier New");
    fixed.setStyleHint(QFont::TypeWriter);
    mContents->setFont(fixed);
    QString shown = toQString(text);
    // Each stored "\r\n" pair becomes one line break, so "A\r\nB" fills two lines; a lone "\r" is
    // not touched.
    shown.replace("\r\n", "\n");
    mContents->setPlainText(shown);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mContents);
}

void ShowBufferPreview(const std::string& text, QWidget* parent)
{
    // The form sits on the stack and exec() returns only once it is closed, so the parent never
    // has to delete it.
    TBufferPreviewForm form(text, parent);
    form.exec();
}

} // namespace km
