// What the Windows console handler does with each event, and what may stand
// at the name of a file the program writes on Windows. The Windows code
// itself only carries these decisions out.
#include <gtest/gtest.h>

#include "platform_rules.h"

namespace {

// waiting and deviceInUse are the phase of the program, and action is what consoleAction must
// choose for the event in that phase.
struct ConsoleCase {
    const char* why;
    uint32_t event;
    bool waiting;
    bool deviceInUse;
    ConsoleAction action;
};

TEST(ConsoleAction, EachEventInEachPhase) {
    // kEndWait comes only from CTRL+C or CTRL+BREAK while waiting. Close holds the process
    // whenever the device is in use, and is left to the default when neither flag is set. Logoff
    // and shutdown are tried only in the wait, and the unnamed event 3 always takes the default.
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

TEST(FileRules, OnlyAPlainFileOnDisk) {
    // These equal Windows' FILE_ATTRIBUTE_ARCHIVE and FILE_ATTRIBUTE_NORMAL, which are defined
    // here because the header does not give them.
    constexpr uint32_t kArchive = 0x20;
    constexpr uint32_t kNormal = 0x80;
    // No attributes, archive or normal alone may be opened. Any set holding the reparse-point,
    // directory or device bit is refused, even alongside archive.
    const struct {
        const char* why;
        uint32_t attributes;
        bool mayOpen;
    } names[] = {
        {"a new file", kNoAttributes, true},
        {"an earlier run's file", kArchive, true},
        {"a plain file with no other attribute", kNormal, true},
        {"a symbolic link to a file", kArchive | kAttributeReparsePoint, false},
        {"a junction", kAttributeDirectory | kAttributeReparsePoint, false},
        {"a folder", kAttributeDirectory, false},
        {"a device", kAttributeDevice, false},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(mayOpenAtName(c.attributes), c.mayOpen);
    }

    // These are GetFileType's FILE_TYPE_CHAR and FILE_TYPE_PIPE values. Only kFileTypeDisk counts
    // as a disk file.
    constexpr uint32_t kFileTypeChar = 2;
    constexpr uint32_t kFileTypePipe = 3;
    const struct {
        const char* why;
        uint32_t fileType;
        bool disk;
    } opened[] = {
        {"a file on a disk", kFileTypeDisk, true},
        {"a console or other character device", kFileTypeChar, false},
        {"a pipe", kFileTypePipe, false},
    };
    for (const auto& c : opened) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(isDiskFile(c.fileType), c.disk);
    }
}

}  // namespace
