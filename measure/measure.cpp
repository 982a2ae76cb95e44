// The one way through a run's measurement: read and analyse the report,
// then say what the user should know of it.
#include "measure.h"

#include "unreported.h"
#include "verdicts.h"
#include "words.h"

// Appends after any warnings the run already holds: the reading's own first, then one per input
// whose hum matters, in the channels' order.
void addWarnings(RunFigures& run) {
    for (const std::string& warning : run.figures.warnings) run.warnings.push_back(warning);
    for (const InputFigures& channel : run.figures.channels)
        if (humMatters(channel)) run.warnings.push_back(humWarning(channel));
}

ReportStatus measureRun(const std::string& report, const MeasureOptions& options, RunFigures& run,
                        std::string& error) {
    // Reset first so that nothing of an earlier measurement survives into this one, even on the
    // early return below.
    run = RunFigures{};
    run.report = report;
    run.rate = options.rate;
    const ReportStatus status =
        readReport(report, options.window, options.rate, run.figures, error, options.keepOverview, options.sink);
    // On any status but read, the run keeps only its report and rate: no warnings and no stated
    // latency are set.
    if (status != ReportStatus::read) return status;
    addWarnings(run);
    run.hasStated = options.hasStated;
    run.statedSamples = options.statedSamples;
    // Only where a stated round trip was given: each channel's flag takes what unreportedLatency
    // returns.
    if (options.hasStated)
        for (InputFigures& channel : run.figures.channels)
            channel.hasUnreported =
                unreportedLatency(channel, options.statedSamples, options.rate, channel.unreported);
    return status;
}
