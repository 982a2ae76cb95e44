// Reading the sample report that asioloop writes: the header of peaks, the
// column line, then one row per sample, every line ending in CR LF.
#pragma once

#include <cstdint>
#include <string>

#include "analysis.h"

enum class ReportStatus {
    read,       // the figures are filled in
    unusable,   // missing, unreadable, not a report, damaged or without samples;
                // the error says which
    noInputs,   // well formed, but the device had no input to report
};

// Reads the report at path and analyses it with the given window and rate,
// keeping the overview of the whole run unless told not to.
ReportStatus readReport(const std::string& path, int64_t window, uint32_t rate, ReportFigures& figures,
                        std::string& error, bool keepOverview = true);
