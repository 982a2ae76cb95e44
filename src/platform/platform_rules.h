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
constexpr uint32_t kFileTypeDisk = 1;

// Whether what an open handle found at a name is a plain file: not a
// symbolic link or junction (a reparse point), a folder or a device.
bool isPlainFile(uint32_t attributes, uint32_t fileType);
