// Helpers of the main-road test: modal windows answered in order, and the
// pictures of windows for the README.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "platform/dbase/Table.h"
#include "model/resfile/ResponseDocument.h"
#include "support/BuildPath.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <regex>
#include <sstream>
#include <string>

namespace km::test::road {

// Answers the modal windows that come up, one step each, in the order given.
// A step is taken off before it runs, so a window that its action opens in
// turn is answered by the next step.
class ModalScript {
public:
    ModalScript()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    template <class T>
    ModalScript& then(std::function<void(T&)> action)
    {
        m_steps.push_back([action](QWidget* widget) {
            auto* window = qobject_cast<T*>(widget);
            if (!window)
                return false;
            action(*window);
            return true;
        });
        return *this;
    }

    bool done() const { return m_steps.empty(); }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || std::find(m_busy.begin(), m_busy.end(), modal) != m_busy.end()) {
            m_waiting = 0;
            return;
        }
        // A window that no step answers would hold the test for ever: it is
        // closed after ten seconds and the test fails.
        if (++m_waiting > 1000) {
            ADD_FAILURE() << "a window no step answers: " << modal->metaObject()->className();
            m_waiting = 0;
            modal->close();
            return;
        }
        if (m_steps.empty())
            return;
        auto step = m_steps.front();
        // A window of another kind is left alone: the test fails on the
        // step that never came.
        m_steps.pop_front();
        // A timer is not fired again while its own handler runs: windows the
        // action opens in turn are watched by a timer of their own.
        auto nested = std::make_unique<QTimer>();
        nested->setInterval(10);
        QObject::connect(nested.get(), &QTimer::timeout, [this] { poll(); });
        nested->start();
        m_nested.push_back(std::move(nested));
        m_busy.push_back(modal); // its step is at work on it
        const bool answered = step(modal);
        m_busy.pop_back();
        m_nested.pop_back();
        if (answered)
            m_waiting = 0;
        else
            m_steps.push_front(step);
    }

    QTimer m_timer;
    std::deque<std::function<bool(QWidget*)>> m_steps;
    int m_waiting = 0;
    std::vector<std::unique_ptr<QTimer>> m_nested;
    std::vector<QWidget*> m_busy;
};

// Saves a picture of `window` as <KM_SCREENSHOTS>/<name>.png when that
// variable names a folder; otherwise does nothing.
inline void screenshot(QWidget& window, const char* name)
{
    const char* folder = std::getenv("KM_SCREENSHOTS");
    if (!folder || !*folder)
        return;
    std::filesystem::create_directories(folder);
    QApplication::processEvents();
    window.grab().save(QString::fromStdString((std::filesystem::path(folder) / (std::string(name) + ".png")).string()));
}

// The key of the road's exam: A, B, C, D, E, A, ...
inline char keyLetter(int question)
{
    return static_cast<char>('A' + question % 5);
}

// Where a KM100 sheet's marks lie for the simulator (rows and tracks from
// 1, rows counted from the sheet's foot as the reader reports them).
inline std::string markAt(int decodeRow, int track)
{
    return std::to_string(60 - decodeRow + 1) + ":" + std::to_string(track) + " ";
}

// One KM100 sheet as a line of the simulator's sheets file.
inline std::string sheetLine(const std::string& number, const std::string& name, const std::string& answers)
{
    std::string line;
    for (int k = 0; k < static_cast<int>(number.size()); ++k)
        line += markAt(1 + k, 10 - (number[static_cast<std::size_t>(k)] - '0'));
    for (int j = 0; j < static_cast<int>(name.size()); ++j)
        if (name[static_cast<std::size_t>(j)] != ' ')
            line += markAt(10 + j, 48 - (name[static_cast<std::size_t>(j)] - 'A'));
    for (int q = 0; q < static_cast<int>(answers.size()); ++q)
        if (answers[static_cast<std::size_t>(q)] != ' ')
            line += markAt(30 + q % 25, 5 + 6 * (q / 25) - (answers[static_cast<std::size_t>(q)] - 'A'));
    return line;
}

// The number, name and answers of candidate n of the road's batch.
struct RoadCandidate {
    std::string number, name, answers;
};

inline RoadCandidate roadCandidate(int n)
{
    char number[16];
    std::snprintf(number, sizeof number, "%09d", n);
    RoadCandidate c{number, std::string("CANDIDATE") + static_cast<char>('A' + n / 26) + static_cast<char>('A' + n % 26),
                    std::string(100, ' ')};
    for (int q = 0; q < 100; ++q) {
        const int key = q % 5;
        c.answers[static_cast<std::size_t>(q)] = static_cast<char>('A' + ((q + n) % 7 == 0 ? (key + 1) % 5 : key));
    }
    return c;
}

// Fifty sheets: candidates 1 to 49, the 20th with question 7 left blank,
// and a 50th sheet with candidate 10's number again.
inline std::vector<std::string> batchOfFifty()
{
    std::vector<std::string> lines;
    for (int n = 1; n <= 50; ++n) {
        auto c = roadCandidate(n == 50 ? 10 : n);
        if (n == 20)
            c.answers[6] = ' ';
        if (n == 50)
            c.name = "SOMEONEELSE";
        lines.push_back(sheetLine(c.number, c.name, c.answers));
    }
    return lines;
}

// Turns the event loop until `ready` says so or `milliseconds` pass.
inline bool waitUntil(const std::function<bool()>& ready, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        ::usleep(2000);
    }
    return true;
}

// The NCS simulator program reading a sheets file; stopped at the end.
class SimulatorProgram {
public:
    SimulatorProgram(const std::filesystem::path& sheetsFile, const std::vector<std::string>& sheets)
    {
        {
            std::ofstream out(sheetsFile);
            for (const auto& sheet : sheets)
                out << sheet << "\n";
        }
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = test::buildPath(KM_NCS_SIM).string(), config = "1", file = sheetsFile.string();
        char* argv[] = {program.data(), config.data(), file.data(), nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start " + program);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            m_port += c;
        ::close(out[0]);
    }
    ~SimulatorProgram()
    {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    const std::string& port() const { return m_port; }

private:
    pid_t m_pid = 0;
    std::string m_port;
};

// The text of a PDF (pdftotext), without the date and time lines that
// change from one printing to the next.
inline std::string pdfText(const std::filesystem::path& pdf)
{
    std::string text;
    if (FILE* pipe = ::popen(("pdftotext -layout '" + pdf.string() + "' -").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    static const std::regex clock(R"(\b\d{1,2}:\d{2}\b)");
    std::string kept, line;
    std::istringstream lines(text);
    while (std::getline(lines, line))
        if (!std::regex_search(line, clock))
            kept += line + "\n";
    return kept;
}

// Every row of a response file's candidate table: number, name and the
// stored responses, in table order.
inline std::vector<std::string> tableRows(ResponseDocument& document)
{
    std::vector<std::string> rows;
    auto& table = document.table();
    for (bool more = table.first(); more; more = table.next())
        rows.push_back(table.text("CandNo") + "|" + table.text("CandName") + "|" + table.memo("Responses"));
    return rows;
}

} // namespace km::test::road
