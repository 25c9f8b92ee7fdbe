// Printing where the system has no printer: a clear message, no crash.
#include "platform/canvas/FontMetrics.h"
#include "platform/canvas/ReportRunner.h"
#include "platform/print/PrinterSink.h"
#include "platform/print/Printers.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace km::print {
namespace {

// Points CUPS at a server that is not there for the test's lifetime.
class NoCupsServer {
public:
    NoCupsServer()
    {
        // The old value is copied into a string before setenv, because the pointer getenv returns
        // may not survive a change to the environment.
        if (const char* previous = std::getenv("CUPS_SERVER"))
            m_previous = previous;
        ::setenv("CUPS_SERVER", (m_root.path() / "no-cups.sock").c_str(), 1);
    }
    NoCupsServer(const NoCupsServer&) = delete;
    NoCupsServer& operator=(const NoCupsServer&) = delete;
    ~NoCupsServer()
    {
        // A variable that was unset before is removed again, not left empty, so later tests see
        // the environment as it was.
        if (m_previous)
            ::setenv("CUPS_SERVER", m_previous->c_str(), 1);
        else
            ::unsetenv("CUPS_SERVER");
    }

private:
    // The temporary folder supplies a socket path where nothing listens, and it outlives the
    // destructor's body, which restores the variable first.
    km::test::TempRoot m_root;
    std::optional<std::string> m_previous;
};

TEST(Printers, WithoutAPrinterTheQueriesAnswerNothing)
{
    NoCupsServer noServer;
    EXPECT_TRUE(listPrinters().empty());
    EXPECT_FALSE(defaultPrinter());
    EXPECT_TRUE(paperTrays("Office").empty());
    const auto strips = unprintableStrips("Office");
    EXPECT_EQ(strips.left, 0);
    EXPECT_EQ(strips.bottom, 0);
}

TEST(PrinterSink, WithoutAPrinterPrintingSaysThereIsNone)
{
    NoCupsServer noServer;
    try {
        // Naming a printer makes no difference: the constructor itself must throw, so reaching
        // FAIL means a sink exists.
        PrinterSink sink(PrintJobSettings{"Office", ""});
        FAIL() << "a printer sink was made without a printer";
    } catch (const NoPrinterError& e) {
        EXPECT_STREQ(e.what(), "There is no printer installed.");
    }
}

} // namespace
} // namespace km::print
