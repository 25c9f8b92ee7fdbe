// What the report benchmarks hand a report run: a progress that samples the
// heap at every page start, and services that answer nothing and keep the
// clock still.
#pragma once

#include "foundation/services/Clock.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/Progress.h"
#include "foundation/services/Shell.h"
#include "foundation/text/ItemArena.h"
#include "model/reporting/ReportOptions.h"
#include "reports/PrintSetup.h"
#include "reports/ReportJob.h"
#include "reports/printed/StandardReportWriters.h"

#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace km::bench {

// The heap in use and the blocks the lists' arenas took from the system
// beside it.
inline std::size_t heapInUse()
{
    return mallinfo2().uordblks + ArenaBlockBytes();
}

// Hints arrive at every page start ("Preparing Page n"): the heap is sampled
// there. Page 1 starts before the report scores its candidates, so the
// second page's start is the baseline with the scored list in memory.
class PageProbe final : public Progress {
public:
    void hint(std::string_view text) override
    {
        if (text.rfind("Preparing Page", 0) != 0)
            return;
        const std::size_t heap = heapInUse();
        ++pages;
        if (pages == 2)
            secondPageHeap = heap;
        if (pages >= 2)
            highest = std::max(highest, heap);
    }
    void gaugeShow(int) override {}
    void gaugeSet(int) override {}
    void gaugeStep(int) override {}
    void gaugeHide() override {}
    void pump() override {}
    bool cancelled() const override { return false; }

    int pages = 0;
    std::size_t secondPageHeap = 0;
    std::size_t highest = 0;
};

class NoMessages final : public MessageService {
public:
    int show(MessageType, std::string_view, MessageButtons, HelpContext) override { return mrOk; }
};

class NoShell final : public Shell {
public:
    bool open(std::string_view) override { return true; }
};

class FixedClock final : public Clock {
public:
    LocalDateTime now() const override { return {2009, 3, 3, 14, 5, 0, 0}; }
};

// A PDF file of this process's own in the temporary folder.
inline std::filesystem::path benchPdf(const char* stem)
{
    return std::filesystem::temp_directory_path() / (std::string(stem) + std::to_string(::getpid()) + ".pdf");
}

// The job that prints report `number` for the attended candidates straight
// into the PDF file `target`, as the Print Reports dialog would.
inline ReportJob pdfFileJob(int number, const char* caption, TReportOptions& options, const ReportWriters& writers,
    const std::filesystem::path& target)
{
    ReportJob job;
    job.number = number;
    job.caption = caption;
    job.candidateChoice = kChoiceAttended;
    job.options = &options;
    job.writer = *writers.find(number);
    job.setup.device = OutputDevice::File;
    job.setup.file = target;
    job.directFormats = reportDialogFormats();
    return job;
}

// The pages of `job` run to the screen outside the clock and handed to
// `sink` one by one, for a floor to draw them again.
inline void runToPageSink(ReportRunContext& context, const ReportJob& job, ReportServices& services,
    canvas::PageSink& sink)
{
    ReportJob screen = job;
    screen.setup.device = OutputDevice::Screen;
    screen.pageSink = &sink;
    runReportJob(context, screen, services);
}

} // namespace km::bench
