// Every enabled button of the report dialog and of each report's options
// dialog does something: it opens a window, changes what the dialog or the
// settings hold, or says something to the operator. A button whose target
// the program lacks is disabled and says so.
#include "reports/ReportTestSupport.h"

#include "foundation/services/FilePicker.h"
#include "foundation/services/RegionalSettings.h"
#include "foundation/forms/BaseForm.h"
#include "platform/ini/IniFile.h"
#include "reports/forms/CertaintyMarkingOptionsDialog.h"
#include "reports/forms/PrintOptionsForm.h"
#include "reports/forms/PrintSetupForm.h"
#include "reports/forms/ResponseReports.h"
#include "reports/printed/StandardReportWriters.h"
#include "support/HeldKeys.h"
#include "support/RecordingHelp.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>

namespace km::test {
namespace {

// Answers every box with Cancel and counts them: a question asked is
// something a button did.
class AnsweringMessages final : public MessageService {
public:
    int show(MessageType, std::string_view text, MessageButtons, HelpContext) override
    {
        // The view may point to text that is gone after the call, so a string of its own is kept.
        shown.emplace_back(text);
        return mrCancel;
    }
    std::vector<std::string> shown;
};

// One object serves as file picker and text prompt, so a single counter covers both. Every
// question is answered as cancelled, and the count alone shows that a button asked something.
class CountingPickers final : public FilePicker, public TextPrompt {
public:
    std::optional<std::filesystem::path> openFile(const FileDialogRequest&) override
    {
        ++asked;
        return std::nullopt;
    }
    std::optional<std::filesystem::path> saveFile(const FileDialogRequest&) override
    {
        ++asked;
        return std::nullopt;
    }
    std::optional<std::string> ask(std::string_view, std::string_view, std::string_view) override
    {
        ++asked;
        return std::nullopt;
    }
    int asked = 0;
};

class HelpGuard {
public:
    // Reads the present help before replacing it; the initialiser has to run before the body for
    // that. The destructor puts it back.
    explicit HelpGuard(Help& help) : m_previous(applicationHelp()) { setApplicationHelp(&help); }
    ~HelpGuard() { setApplicationHelp(m_previous); }

private:
    // Borrowed, not owned, and may be null if no help was set before.
    Help* m_previous;
};

// Closes every modal window that is not one of `known` as it comes up and
// counts it; stops when destroyed.
class WindowCatcher {
public:
    // A click that opens a modal window does not return until that window closes. The timer still
    // fires inside the window's own event loop, which is how the catcher can close it and let the
    // click finish.
    explicit WindowCatcher(std::set<QWidget*> known) : m_known(std::move(known))
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || m_known.count(modal))
                return;
            // The title is taken first, because a window may be gone once it has been closed.
            opened.push_back(modal->windowTitle().toStdString());
            // reject() ends a dialog as Cancel would, so nothing entered in it is taken over.
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        });
        m_poll.start();
    }
    std::vector<std::string> opened;

private:
    std::set<QWidget*> m_known;
    // Declared last and so destroyed first: no timeout can arrive after the other members are
    // gone.
    QTimer m_poll;
};

// What a dialog shows: every control's state, enabling and visibility.
std::string stateOf(QDialog& dialog)
{
    // The text serves for comparing before and after. Starting with the visibility makes a button
    // that merely closes the dialog count as having done something.
    std::string state = dialog.isVisible() ? "visible;" : "closed;";
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        // isHidden() reports an explicit hide, so closing the window does not change it for the
        // controls inside. An enabled, shown, unchecked button bCancel with the text &Close gives
        // "bCancelES&Close-;", and a combo box on the second of three entries adds "1/3".
        QString s = w->objectName() + QLatin1Char(w->isEnabled() ? 'E' : 'D') + QLatin1Char(w->isHidden() ? 'H' : 'S');
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            s += b->text() + (b->isChecked() ? QStringLiteral("+") : QStringLiteral("-"));
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            s += e->text();
        else if (auto* c = qobject_cast<QComboBox*>(w))
            s += QString::number(c->currentIndex()) + QLatin1Char('/') + QString::number(c->count());
        else if (auto* v = qobject_cast<QAbstractItemView*>(w))
            s += QString::number(v->currentIndex().row()) + QLatin1Char('/')
                + QString::number(v->model() ? v->model()->rowCount() : 0);
        else if (auto* n = qobject_cast<QSpinBox*>(w))
            s += QString::number(n->value());
        else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
            s += p->toPlainText();
        else if (auto* l = qobject_cast<QLabel*>(w))
            s += l->text();
        state += s.toStdString() + ';';
    }
    return state;
}

std::string textOf(const ini::CustomIniFile& ini)
{
    // Sections and their lines are strung together, so a value changed, added or removed gives a
    // different text.
    std::string text;
    for (const auto& section : ini.readSections()) {
        text += "[" + section + "]";
        for (const auto& line : ini.readSectionValues(section))
            text += line + ";";
    }
    return text;
}

// The buttons a user can press, in a stable order.
std::vector<QAbstractButton*> pressable(QDialog& dialog)
{
    // Check boxes and radio buttons are left out. isVisibleTo() asks whether a button would show
    // if the dialog did, which drops those on hidden parts. The order is that of the child tree,
    // the same in every fresh instance, so an index can stand for a button.
    std::vector<QAbstractButton*> buttons;
    for (auto* b : dialog.findChildren<QAbstractButton*>())
        if ((qobject_cast<QPushButton*>(b) || qobject_cast<QToolButton*>(b)) && b->isEnabled()
            && b->isVisibleTo(&dialog))
            buttons.push_back(b);
    return buttons;
}

std::string nameOf(QAbstractButton& button)
{
    return (button.objectName().isEmpty() ? button.text() : button.objectName()).toStdString();
}

// Holds the real report writers and the real options dialogs, with recorders around them for
// everything that leads outside. As the later members are built from the earlier ones, the order
// of declaration must be kept.
struct Scene {
    ReportScene scene;
    ini::MemIniFile ini;
    HeldKeys keys;
    AnsweringMessages messages;
    CountingPickers pickers;
    RecordingHelp help;
    // Comes after help, so it is destroyed first and the application's help does not point to a
    // dead object.
    HelpGuard helpGuard{help};
    ReportWriters writers = StandardReportWriters(ini);
    ReportOutputMemory memory;
    std::vector<std::string> optionPages;
    int setups = 0;
    PrintReportsInput input{scene.settings, scene.scoring, *scene.root, scene.sheet, scene.rows, "Maths", true,
        "Kestramark - Maths", memory, &ini, {}};
    ReportOptionsServices optionServices{ini, true, messages, systemRegionalSettings(), pickers, pickers,
        [this](const std::string& page) { optionPages.push_back(page); }};
    PrintReportsServices services{messages, keys, pickers, scene.shell, scene.progress, scene.clock, writers,
        scene.metrics, scene.metrics.catalog(), {}, [this] { optionPages.push_back("Reporting"); },
        [] { return std::vector<print::PrinterInfo>{{"Office", true}}; },
        [this](TfrmPrintSetup&) {
            // The setup counts as cancelled, so a click on Print is noticed here and no report is
            // produced.
            ++setups;
            return false;
        },
        {}};
    // Set by reportDialog while its dialog lives and null otherwise. showOptions reads it at the
    // moment of the call, so the options dialog gets the report dialog then open as its parent.
    QDialog* reports = nullptr;

    Scene()
    {
        scene.sheet.Info.CM = true;
        scene.sheet.Info.CMBonus = true;
        scene.settings.AllowTestQns = true;
        addStandardReports(scene.settings.Reports);
        // Assigned here because it needs optionServices and reports besides what it is passed; the
        // slot in the initialiser was left empty.
        services.showOptions = [this](ReportOptionsKind kind, TReportOptions& options, ReportRunContext& context) {
            ShowReportOptions(kind, options, context, optionServices, reports);
        };
    }

    // Everything outside the dialog a button can reach.
    std::string outside() const
    {
        // The bars keep the counts apart: 1 and 12 must not read the same as 11 and 2. The counts
        // only grow, so any call made by a button shows up.
        return textOf(ini) + "|" + std::to_string(messages.shown.size()) + "|" + std::to_string(pickers.asked)
            + "|" + std::to_string(help.shown.size()) + "|" + std::to_string(optionPages.size()) + "|"
            + std::to_string(setups);
    }
};

// Opens a fresh instance of a dialog, runs the check on it while it is up
// and closes it again.
using Opener = std::function<void(const std::function<void(QDialog&)>&)>;

// Presses each enabled button of a fresh instance of the dialog in turn.
void pressEveryButton(Scene& s, const Opener& open, const std::string& where)
{
    std::size_t count = 0;
    // A first instance is opened just to count the buttons. With none the loop would pass without
    // checking anything, so zero is a failure.
    open([&](QDialog& dialog) { count = pressable(dialog).size(); });
    ASSERT_GT(count, 0u) << where;
    for (std::size_t i = 0; i < count; ++i) {
        // A press may close the dialog or disable other buttons, so every button gets a new
        // instance. The scene is shared by all of them, which is why the comparison is made from
        // just before the press.
        open([&](QDialog& dialog) {
            const auto buttons = pressable(dialog);
            // Keeps buttons[i] within range and makes sure it is the button meant. A failure
            // leaves this callback only; the remaining buttons are still tried.
            ASSERT_EQ(buttons.size(), count) << where;
            QAbstractButton& button = *buttons[i];
            SCOPED_TRACE(where + ": " + nameOf(button));
            const std::string before = stateOf(dialog) + s.outside();
            // The options dialog is itself modal while it is tested. Without this set the catcher
            // would close the very dialog under test.
            std::set<QWidget*> known{&dialog};
            if (QWidget* modal = QApplication::activeModalWidget())
                known.insert(modal);
            // Must be running before the click, since a click that opens a modal window blocks
            // until something closes it.
            WindowCatcher catcher(known);
            button.click();
            // Lets work that the click merely queued take effect before the state is read again.
            QApplication::processEvents();
            const bool did = !catcher.opened.empty() || stateOf(dialog) + s.outside() != before;
            EXPECT_TRUE(did) << "the enabled button " << nameOf(button) << " did nothing";
        });
    }
}

// The report dialog on list row `row`.
Opener reportDialog(Scene& s, int row)
{
    // Keeps a reference to the scene, so an Opener must not outlive it. The dialog is shown
    // without a modal loop and the check runs directly in this call.
    return [&s, row](const std::function<void(QDialog&)>& check) {
        TfrmPrintOptions dialog(s.input, s.services);
        s.reports = &dialog;
        dialog.findChild<QListWidget*>(QStringLiteral("lbReports"))->setCurrentRow(row);
        dialog.show();
        check(dialog);
        s.reports = nullptr;
    };
}

// The options dialog of list row `row`, opened by the report dialog.
Opener optionsDialog(Scene& s, int row)
{
    return [&s, row](const std::function<void(QDialog&)>& check) {
        // The click on bOptions blocks while the options dialog is up, so the check is run by a
        // timer from inside that dialog's event loop.
        reportDialog(s, row)([&](QDialog& reports) {
            bool shown = false;
            QTimer poll;
            poll.setInterval(5);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto* options = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!options || options == &reports)
                    return;
                // Stopped before the check, because the check presses buttons that may open
                // further modal windows. Their event loops would fire this timer again and start
                // the check on the wrong window.
                poll.stop();
                shown = true;
                check(*options);
                // The button under test may have closed the dialog already. If it has not, it is
                // rejected here, otherwise the click on bOptions would not return.
                if (options->isVisible())
                    options->reject();
            });
            poll.start();
            reports.findChild<QPushButton*>(QStringLiteral("bOptions"))->click();
            // If no dialog came up, the check was not run at all, and that must not pass for
            // success.
            EXPECT_TRUE(shown) << "Options opened no dialog";
        });
    };
}

TEST(ReportDialogButtons, EveryEnabledButtonOfEveryReportDialogDoesSomething)
{
    Scene s;
    int rows = 0;
    std::vector<int> withOptions;
    // Reads the number of rows and the rows with options from the dialog itself, so the loops
    // below follow what is offered.
    reportDialog(s, 0)([&](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("lbReports"));
        rows = list->count();
        for (int row = 0; row < rows; ++row) {
            list->setCurrentRow(row);
            if (dialog.findChild<QPushButton*>(QStringLiteral("bOptions"))->isEnabled())
                withOptions.push_back(row);
        }
    });
    // Eight rows and the one for certainty marking, which this scene switches on.
    ASSERT_EQ(rows, 9);
    // Every report but the Absentee Report and the Response Analysis.
    EXPECT_EQ(withOptions, (std::vector<int>{0, 2, 3, 4, 5, 6, 7}));
    for (int row = 0; row < rows; ++row)
        pressEveryButton(s, reportDialog(s, row), "Print Reports, row " + std::to_string(row));
    for (const int row : withOptions)
        pressEveryButton(s, optionsDialog(s, row), "options of row " + std::to_string(row));
}

TEST(ReportDialogButtons, TheWaysIntoOptionsOpenItsPagesAndNeitherDialogOpensWithoutThem)
{
    Scene s;
    {
        TfrmPrintOptions dialog(s.input, s.services);
        dialog.findChild<QPushButton*>(QStringLiteral("bDefaults"))->click();
        // The callback given as showReportingOptions records the page name, so the list shows
        // which page was asked for and that it was asked for once.
        EXPECT_EQ(s.optionPages, (std::vector<std::string>{"Reporting"}));
    }
    TReportOptions options;
    {
        TfrmSACATOpts dialog({s.ini, true, options, "Candidate No", "Name", true},
            {s.messages, systemRegionalSettings(), [&s] { s.optionPages.push_back("Certainty Marking"); }});
        dialog.show();
        dialog.findChild<QPushButton*>(QStringLiteral("btnScores"))->click();
        EXPECT_TRUE(dialog.isVisible()) << "the report options stay open";
        EXPECT_EQ(s.optionPages.back(), "Certainty Marking");
    }
    // A caller that gives no way there is a fault of the program, not a
    // button left doing nothing.
    s.services.showReportingOptions = {};
    EXPECT_THROW(TfrmPrintOptions(s.input, s.services), std::invalid_argument);
    EXPECT_THROW(TfrmSACATOpts({s.ini, true, options, "Candidate No", "Name", true},
                     {s.messages, systemRegionalSettings(), {}}),
        std::invalid_argument);
}

} // namespace
} // namespace km::test
