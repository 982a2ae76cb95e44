// The self-contained HTML page that shows one run or several.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "summary.h"

// Of a series across settings (facts.settings given), with the settings'
// table, the fits and their plot.
std::string pageHtml(const SeriesFacts& facts, const std::vector<RunFigures>& runs);
