// The self-contained HTML page that shows one run or several.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "summary.h"

std::string pageHtml(uint32_t rate, const std::vector<RunFigures>& runs);
