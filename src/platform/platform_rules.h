// Decisions of the Windows side of the platform that need no Windows: what
// the console control handler does with an event, and what may stand at the
// name of a file the program writes. Kept apart so that they are checked on
// every platform.
#pragma once

#include <cstdint>

// Windows' numbers for the console control events.
constexpr uint32_t kCtrlC = 0;
constexpr uint32_t kCtrlBreak = 1;
constexpr uint32_t kCtrlClose = 2;
constexpr uint32_t kCtrlLogoff = 5;
constexpr uint32_t kCtrlShutdown = 6;

// How long a closing console may hold the process for the device's release:
// Windows ends it after 5 s.
constexpr uint32_t kCloseHoldMilliseconds = 4000;

enum class ConsoleAction {
    kDefault,      // the system's handling: the process ends
    kEndWait,      // the timed wait ends early and the run completes
    kHoldProcess,  // the wait ends too, and the process is held until the device is released
};

// The handler's decision for an event, given whether the timed wait is on and
// whether the device is in use (from its start until the run is done).
ConsoleAction consoleAction(uint32_t event, bool waiting, bool deviceInUse);

// Windows' numbers for a file's attributes and type.
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeDevice = 0x40;
constexpr uint32_t kAttributeReparsePoint = 0x400;
constexpr uint32_t kNoAttributes = 0xFFFFFFFF;  // nothing could be read at the name
constexpr uint32_t kFileTypeDisk = 1;

// A file is written only where a plain file stands, which takes two looks.
// Before the open, by the attributes of the name itself: nothing there yet
// (or nothing that could be read, which the open then settles), or a file
// that is not a symbolic link or junction (a reparse point), a folder or a
// device. After the open, by the type of what was opened: a file on a disk,
// not a console or a pipe.
bool mayOpenAtName(uint32_t attributes);
bool isDiskFile(uint32_t fileType);
