// The console handler's decisions and the two looks at a file's name (see the header).
#include "platform_rules.h"

ConsoleAction consoleAction(uint32_t event, bool waiting, bool deviceInUse) {
    switch (event) {
        case kCtrlC:
        case kCtrlBreak:
            // CTRL+BREAK is CTRL+C to the wait; outside it, both end the
            // program as usual.
            return waiting ? ConsoleAction::kEndWait : ConsoleAction::kDefault;
        case kCtrlClose:
        case kCtrlLogoff:
        case kCtrlShutdown:
            // Windows will end the process whatever we do: first the device
            // must be stopped and released, or some drivers stay locked.
            return deviceInUse ? ConsoleAction::kHoldProcess : ConsoleAction::kDefault;
        default:
            return ConsoleAction::kDefault;
    }
}

bool mayOpenAtName(uint32_t attributes) {
    if (attributes == kNoAttributes) return true;
    return (attributes & (kAttributeDirectory | kAttributeDevice | kAttributeReparsePoint)) == 0;
}

bool isDiskFile(uint32_t fileType) { return fileType == kFileTypeDisk; }
