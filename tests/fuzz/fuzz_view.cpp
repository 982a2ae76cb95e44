// Fuzzes the viewer's reader and analysis with arbitrary files, as users can
// pick any file for it: each input is written as the report and read back.
// Properties: a refused file gives a reason; an accepted one gives a figure
// for every column, each inside the rows, the window and the overview within
// their bounds, and its summary and page are written without fault. An
// input of odd length is read as one of several runs (no overview, the short
// window), one of even length as a lone run.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "page.h"
#include "report_reader.h"
#include "summary.h"
#include "view.h"

namespace {

std::string path;

void check(bool condition) {
    if (!condition) std::abort();
}

bool known(const std::string& verdict) {
    for (const char* name : {"silent", "clipped", "ambiguous", "weak", "inverted", "ok"})
        if (verdict == name) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/asioloop-fuzz-view-XXXXXX";
    path = std::string(mkdtemp(pattern)) + "/report.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    check(file != nullptr);
    check(std::fwrite(data, 1, size, file) == size);
    check(std::fclose(file) == 0);

    const bool several = size % 2 == 1;
    const int64_t window = several ? kViewRunsWindow : kViewDefaultWindow;
    RunFigures run;
    run.report = path;
    std::string error;
    const ReportStatus status = readReport(path, window, kViewDefaultRate, run.figures, error, !several);
    if (status != ReportStatus::read) {
        check(!error.empty());
        return 0;
    }

    const ReportFigures& figures = run.figures;
    check(!figures.channels.empty() && figures.rows > 0);
    for (const InputFigures& channel : figures.channels) {
        check(known(channel.verdict));
        // A silent column holds one value: a peak of 0 is always silent.
        check(channel.peak != 0 || channel.silent);
        check(!(channel.silent && channel.signal));
        check(channel.signal == (channel.verdict != "silent" && channel.verdict != "weak"));
        check(std::isfinite(channel.noiseRms) && channel.noiseRms >= 0);
        check(channel.window.size() <= static_cast<size_t>(2 * window + 1));
        check(channel.overviewMin.size() == channel.overviewMax.size());
        check(several ? channel.overviewMin.empty() : channel.overviewMin.size() <= kOverviewBuckets);
        if (channel.silent) continue;
        check(channel.position >= 0 && channel.position < figures.rows);
        if (!channel.signal) continue;
        check(channel.windowStart <= channel.position &&
              channel.position < channel.windowStart + static_cast<int64_t>(channel.window.size()));
        check(std::isfinite(channel.onset) && channel.onset <= static_cast<double>(channel.position));
        check(std::isfinite(channel.subsample) && std::isfinite(channel.subsampleMs));
        check(std::fabs(channel.subsample - static_cast<double>(channel.position)) < static_cast<double>(window));
        check(std::isfinite(channel.subsample95) && channel.subsample95 > 0);
        check(!channel.hasDelay1k || (std::isfinite(channel.delay1k) && channel.delay1k95 > 0));
    }

    const std::vector<RunFigures> runs(several ? 2 : 1, run);
    check(!summaryJson(kViewDefaultRate, runs).empty());
    check(!pageHtml(kViewDefaultRate, runs).empty());
    return 0;
}
