// The JSON summary of one run or several, and the page's data made from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure.h"
#include "series.h"

// The version of the JSON summary's layout. A reader of this version finds
// every key it knows where it was; keys may be added beside them.
constexpr int kSummaryVersion = 2;

// The summary; of a series across settings (facts.settings given), with
// its table of settings and its fits too.
std::string summaryJson(const SeriesFacts& facts, const std::vector<RunFigures>& runs);

// The table of settings as comma-separated values, one row for each input
// at each setting (one for a setting without any run kept), for a
// spreadsheet.
std::string settingsCsv(const SeriesSettings& settings);

// The page's data, on one line: the summary with each run's plot data
// added (the resting level, the window around each peak and the overview),
// and with the frequencies of each input's response given once, in the
// first run that has them, since they are the same in every run.
std::string pageDataJson(const SeriesFacts& facts, const std::vector<RunFigures>& runs,
                         const std::vector<InputSpread>& spreads);
