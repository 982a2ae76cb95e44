// The Windows build the runner's tests drive under Wine, when their command
// line names one (--wine=LAUNCHER --runner=PROGRAM --wineprefix=FOLDER).
#pragma once

#include <string>

struct WineTarget {
    std::string wine;
    std::string runner;
};

extern WineTarget wineTarget;
