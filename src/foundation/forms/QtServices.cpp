#include "foundation/forms/QtServices.h"

#include "foundation/Codec.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>

namespace km {

QString toQString(std::string_view stored)
{
    return QString::fromStdString(cp1252ToUtf8(stored));
}

std::string toStored(const QString& text)
{
    return utf8ToCp1252(text.toStdString());
}

bool QtKeyState::ctrlDown() const
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

bool QtKeyState::shiftDown() const
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

std::optional<std::filesystem::path> QtFolderPicker::selectDirectory(std::string_view caption,
                                                                     const std::filesystem::path& start)
{
    const auto chosen = QFileDialog::getExistingDirectory(m_parent, toQString(caption),
                                                          QString::fromStdString(start.string()));
    if (chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

QtProgress::QtProgress(QLabel& hintLabel, QProgressBar& gauge, QWidget* busyWidget)
    : m_hint(hintLabel), m_gauge(gauge), m_busyWidget(busyWidget)
{
}

void QtProgress::hint(std::string_view text)
{
    m_hint.setText(toQString(text));
    m_hint.repaint();
}

void QtProgress::gaugeShow(int maximum)
{
    m_gauge.setRange(0, maximum);
    m_gauge.setValue(0);
    m_gauge.show();
}

void QtProgress::gaugeSet(int position)
{
    m_gauge.setValue(position);
}

void QtProgress::gaugeStep(int by)
{
    m_gauge.setValue(m_gauge.value() + by);
}

void QtProgress::gaugeHide()
{
    m_gauge.hide();
}

void QtProgress::pump()
{
    const bool wasEnabled = m_busyWidget && m_busyWidget->isEnabled();
    if (wasEnabled)
        m_busyWidget->setEnabled(false);
    QApplication::processEvents();
    if (wasEnabled)
        m_busyWidget->setEnabled(true);
}

} // namespace km
