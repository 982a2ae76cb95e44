// What the platform provides the program: opening one of its files for
// writing (where they lie is program_folder.h's to say), and the timed wait
// of the run, which CTRL+C cuts short.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "program_folder.h"

// Opens the file for writing in binary mode: created if missing, emptied if
// present. Returns null if it cannot be opened.
std::FILE* openFileForWriting(const char* windowsPath);

// Waits on the calling thread for the given number of milliseconds. CTRL+C
// during the wait ends it early; outside the wait it keeps its usual effect.
// If given, `duringWait` is called at once and then every millisecond (on
// Windows once a tick of the system timer, 16 ms), again and again while it
// returns true; the wait still ends at its deadline, or at once on CTRL+C,
// between two calls.
void waitForMilliseconds(uint32_t milliseconds, bool (*duringWait)() = nullptr);

// From the device's start until the run is done with it: closing the console
// window, logging off or shutting down (Windows) ends the wait and holds the
// process, for at most 4 s, until endDeviceUse, so the device is stopped and
// released before Windows ends the process. Elsewhere these do nothing.
void beginDeviceUse();
void endDeviceUse();
