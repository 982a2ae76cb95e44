// What the Windows console handler does with each event, and what may stand
// at the name of a file the program writes on Windows. The Windows code
// itself only carries these decisions out.
#include <gtest/gtest.h>

#include "platform_rules.h"

namespace {

struct ConsoleCase {
    const char* why;
    uint32_t event;
    bool waiting;
    bool deviceInUse;
    ConsoleAction action;
};

TEST(ConsoleAction, EachEventInEachPhase) {
    const ConsoleCase cases[] = {
        {"CTRL+C in the wait ends it", kCtrlC, true, true, ConsoleAction::kEndWait},
        {"CTRL+BREAK in the wait is CTRL+C", kCtrlBreak, true, true, ConsoleAction::kEndWait},
        {"CTRL+C outside the wait ends the program", kCtrlC, false, false, ConsoleAction::kDefault},
        {"CTRL+BREAK outside the wait ends the program", kCtrlBreak, false, false, ConsoleAction::kDefault},
        {"CTRL+BREAK while the device stops ends the program", kCtrlBreak, false, true, ConsoleAction::kDefault},
        {"a close in the wait holds the process for the release", kCtrlClose, true, true, ConsoleAction::kHoldProcess},
        {"a close while the device stops or the report is written holds it too", kCtrlClose, false, true,
         ConsoleAction::kHoldProcess},
        {"a close before the start, or after the run is done, does not", kCtrlClose, false, false,
         ConsoleAction::kDefault},
        {"logging off in the wait holds it", kCtrlLogoff, true, true, ConsoleAction::kHoldProcess},
        {"shutting down in the wait holds it", kCtrlShutdown, true, true, ConsoleAction::kHoldProcess},
        {"an event of no meaning to us goes on", 3, true, true, ConsoleAction::kDefault},
    };
    for (const ConsoleCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(consoleAction(c.event, c.waiting, c.deviceInUse), c.action);
    }
}

struct FileCase {
    const char* why;
    uint32_t attributes;
    uint32_t fileType;
    bool plain;
};

TEST(IsPlainFile, OnlyAPlainFileOnDisk) {
    constexpr uint32_t kArchive = 0x20;
    constexpr uint32_t kNormal = 0x80;
    constexpr uint32_t kFileTypeChar = 2;
    constexpr uint32_t kFileTypePipe = 3;
    const FileCase cases[] = {
        {"a new file", kNormal, kFileTypeDisk, true},
        {"an earlier run's file", kArchive, kFileTypeDisk, true},
        {"a symbolic link to a file", kArchive | kAttributeReparsePoint, kFileTypeDisk, false},
        {"a junction", kAttributeDirectory | kAttributeReparsePoint, kFileTypeDisk, false},
        {"a folder", kAttributeDirectory, kFileTypeDisk, false},
        {"a device", kAttributeDevice, kFileTypeDisk, false},
        {"a console or other character device", kNormal, kFileTypeChar, false},
        {"a pipe", kNormal, kFileTypePipe, false},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(isPlainFile(c.attributes, c.fileType), c.plain);
    }
}

}  // namespace
