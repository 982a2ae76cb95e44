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
void waitForMilliseconds(uint32_t milliseconds);

#if !defined(_WIN32)
#include <thread>

// Starts a thread of the program's own, beside the audio, that never takes
// CTRL+C: the main thread's timed wait gets it.
std::thread startHelperThread(void (*body)());
#endif
