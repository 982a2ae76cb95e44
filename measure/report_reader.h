// Reading the sample report that asioloop writes: the header of peaks, the
// column line, then one row per sample, every line ending in CR LF; and the
// capture beside it of each input, read in step with the rows.
#pragma once

#include <cstdint>
#include <string>

#include "figures.h"
#include "sink.h"

enum class ReportStatus {
    read,        // the figures are filled in
    unusable,    // missing, unreadable, not a report, damaged or without samples;
                 // the error says which
    noInputs,    // well formed, but the device had no input to report
    sinkFailed,  // read, but the sink could not take the samples; the error says why
};

// Reads the report at path and analyses it with the given window and rate,
// keeping the overview of the whole run unless told not to. Each input's
// capture beside the report, where it holds the report's samples, gives
// the figures its finer bits; one that does not is left out with a warning
// in figures.warnings, and the input is measured at the report's 16 bits.
// Given a sink, each input's samples also go to it as they are read, at the
// capture's width or the report's 16 bits.
ReportStatus readReport(const std::string& path, int64_t window, uint32_t rate, ReportFigures& figures,
                        std::string& error, bool keepOverview = true, const SampleSink* sink = nullptr);
