// The capture buffer preview: the record and raw grid after each sheet, for
// an operator who held Shift as the capture started.
#pragma once

#include <QDialog>

#include <string>

class QPlainTextEdit;

namespace km {

class TBufferPreviewForm : public QDialog {
    Q_OBJECT
public:
    // `text` is the preview's stored text (BufferPreviewText).
    explicit TBufferPreviewForm(const std::string& text, QWidget* parent = nullptr);

    QPlainTextEdit* mContents;
};

// Shows the preview modally.
void ShowBufferPreview(const std::string& text, QWidget* parent);

} // namespace km
