/*
 * Connects the program's logic to Qt's keyboard state, dialogs and status widgets. Captions,
 * prompts and hints are converted from Windows-1252 by toQString() on the way in, and text typed
 * into the prompt returns through toStored(). Paths skip that conversion and pass between Qt and
 * std::filesystem as UTF-8 strings. A cancelled dialog comes back as an empty optional or an empty
 * list. The progress class works on widgets it does not own, and its pump() lets events run during
 * a long job.
 */
#include "foundation/forms/QtServices.h"

#include "platform/Codec.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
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
    // Asks for the keys held at this moment. keyboardModifiers() would give the state as of the
    // last event handled, which is stale inside a long run.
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

QColor colourOf(std::int32_t classic)
{
    // Red is the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255. The top byte is
    // ignored.
    return QColor(classic & 0xFF, (classic >> 8) & 0xFF, (classic >> 16) & 0xFF);
}

// Day, month and year letters become Qt fields, other letters are quoted and separators are
// copied: "dd/mm/yyyy h" gives "dd/MM/yyyy 'h'".
QString qtDatePattern(std::string_view classicPattern)
{
    QString pattern;
    QString literal; // other letters are quoted, or Qt would read them as fields
    // Writes the letters gathered so far as one quoted run. It must run before each field or
    // separator and once at the end, or the literal would land in the wrong place or be lost.
    const auto flush = [&] {
        if (!literal.isEmpty())
            pattern += '\'' + literal + '\'';
        literal.clear();
    };
    for (const char c : classicPattern) {
        // Setting this bit turns an ASCII capital into its small letter, so "DD" and "dd" are
        // treated alike.
        const char lower = static_cast<char>(c | 0x20);
        if (lower == 'd' || lower == 'm' || lower == 'y') {
            flush();
            // Months need the capital in Qt, where a small m means minutes.
            pattern += QChar(lower == 'm' ? 'M' : lower);
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\'') {
            // An apostrophe is doubled because a single one would end the quoted run.
            literal += c == '\'' ? QStringLiteral("''") : QString(QChar(c));
        } else {
            flush();
            pattern += QChar(c);
        }
    }
    flush();
    return pattern;
}

QString qtNameFilter(std::string_view classicFilter)
{
    // Pairs of description and masks; the masks are offered in both cases
    // because Linux file names are case-sensitive.
    const auto parts = toQString(classicFilter).split(QLatin1Char('|'));
    QStringList filters;
    // A last description without masks has no partner and is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList masks;
        for (const auto& mask : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            masks << mask.toLower() << mask.toUpper();
        // A mask without letters, such as "*.*", is the same in both cases and would appear twice.
        masks.removeDuplicates();
        auto description = parts[i];
        // Qt takes the masks from the parentheses, so the description's own are cut off before the
        // new list is added.
        if (const auto open = description.indexOf(QLatin1Char('(')); open >= 0)
            description = description.left(open).trimmed();
        filters << description + QStringLiteral(" (") + masks.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

namespace {

// With a file name the dialog opens in the folder with that name suggested; without one it just
// opens in the folder.
QString startPath(const FileDialogRequest& request)
{
    if (!request.fileName.empty())
        return QString::fromStdString((request.folder / request.fileName).string());
    return QString::fromStdString(request.folder.string());
}

// Qt reports a cancelled dialog as an empty name.
std::optional<std::filesystem::path> chosen(const QString& file)
{
    if (file.isEmpty())
        return std::nullopt;
    return std::filesystem::path(file.toStdString());
}

} // namespace

std::optional<std::filesystem::path> QtFilePicker::openFile(const FileDialogRequest& request)
{
    return chosen(QFileDialog::getOpenFileName(m_parent, toQString(request.title), startPath(request),
                                               qtNameFilter(request.filter)));
}

std::vector<std::filesystem::path> QtFilePicker::openFiles(const FileDialogRequest& request)
{
    std::vector<std::filesystem::path> files;
    const auto names = QFileDialog::getOpenFileNames(m_parent, toQString(request.title), startPath(request),
                                                     qtNameFilter(request.filter));
    for (const auto& name : names)
        if (auto file = chosen(name))
            files.push_back(std::move(*file));
    return files;
}

std::optional<std::filesystem::path> QtFilePicker::saveFile(const FileDialogRequest& request)
{
    // A dialog object is used here, unlike in the open functions, because the default suffix has
    // to be set on it. The suffix is added to a name typed without one.
    QFileDialog dialog(m_parent, toQString(request.title), startPath(request), qtNameFilter(request.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return chosen(dialog.selectedFiles().front());
}

std::optional<std::string> QtTextPrompt::ask(std::string_view caption, std::string_view prompt,
                                             std::string_view initial)
{
    bool ok = false;
    const auto text = QInputDialog::getText(m_parent, toQString(caption), toQString(prompt), QLineEdit::Normal,
                                            toQString(initial), &ok);
    // Tells Cancel apart from an empty text confirmed with OK, which is returned as an empty
    // string.
    if (!ok)
        return std::nullopt;
    return toStored(text);
}

// The label, the gauge and the busy widget must outlive this object.
QtProgress::QtProgress(QLabel& hintLabel, QProgressBar& gauge, QWidget* busyWidget)
    : m_hint(hintLabel), m_gauge(gauge), m_busyWidget(busyWidget)
{
}

void QtProgress::hint(std::string_view text)
{
    m_hint.setText(toQString(text));
    // Paints at once; setText() alone would wait for the event loop, which a long run may not
    // reach for a while.
    m_hint.repaint();
}

void QtProgress::gaugeShow(int maximum)
{
    // A maximum of 0 makes the range empty, which Qt shows as a moving busy bar.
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
    // QProgressBar ignores a value outside its range: at 9 of 10, a step of 2 leaves the gauge at
    // 9.
    m_gauge.setValue(m_gauge.value() + by);
}

void QtProgress::gaugeHide()
{
    m_gauge.hide();
}

void QtProgress::pump()
{
    // Remembers whether this call did the disabling, so a widget that was already disabled, for
    // example by an outer pump(), is not enabled too early.
    const bool wasEnabled = m_busyWidget && m_busyWidget->isEnabled();
    if (wasEnabled)
        m_busyWidget->setEnabled(false);
    QApplication::processEvents();
    if (wasEnabled)
        m_busyWidget->setEnabled(true);
}

} // namespace km
