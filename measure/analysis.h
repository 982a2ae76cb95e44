// The end of a report's pass: each column's header checked against its rows,
// then everything that follows from its peak, in order.
#pragma once

#include <cstdint>
#include <string>

#include "figures.h"
#include "scan.h"

// Completes the analysis. Fails, with the reason, when a column's peak in
// the header is not what its rows hold.
bool finishScan(ReportScan& scan, uint32_t rate, ReportFigures& figures, std::string& error);
