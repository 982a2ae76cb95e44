// Reading the sample report that asioloop writes: the header of peaks, the
// column line, then one row per sample, every line ending in CR LF.
#pragma once

#include <cstdint>
#include <string>

#include "analysis.h"
#include "wav.h"

enum class ReportStatus {
    read,       // the figures are filled in
    unusable,   // missing, unreadable, not a report, damaged or without samples;
                // the error says which
    noInputs,   // well formed, but the device had no input to report
    wavNotWritten,  // read, but the WAV files asked for could not be written
};

// Reads the report at path and analyses it with the given window and rate,
// keeping the overview of the whole run unless told not to. Each input's
// capture beside the report, where it holds the report's samples, gives
// the figures its finer bits; one that does not is left out with a warning
// in figures.warnings, and the input is measured at the report's 16 bits.
// Given wavs, each input's samples also go to a WAV file beside wavPage
// (wavPathFor), at the capture's width or the report's 16 bits: the files
// are left whole under temporary names, for the caller to move into place
// or discard.
ReportStatus readReport(const std::string& path, int64_t window, uint32_t rate, ReportFigures& figures,
                        std::string& error, bool keepOverview = true, std::vector<WavWriter>* wavs = nullptr,
                        const std::string& wavPage = "");

// How many readings of a report's rows the reader has begun in this
// process. A report is read once, or twice where a capture beside it fails
// part way, however many do: the tests hold it to that.
int64_t reportReadings();
