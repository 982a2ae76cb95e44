// The Windows side of the platform: files opened only where a plain file
// stands, and a timed wait on an event that a console control handler sets
// on CTRL+C or CTRL+BREAK. A console that closes during the run holds the
// process until the device is released.
#include "platform.h"

#include <atomic>

#include <io.h>
#include <windows.h>

#include "platform_rules.h"

static_assert(kCtrlC == CTRL_C_EVENT && kCtrlBreak == CTRL_BREAK_EVENT && kCtrlClose == CTRL_CLOSE_EVENT &&
                  kCtrlLogoff == CTRL_LOGOFF_EVENT && kCtrlShutdown == CTRL_SHUTDOWN_EVENT,
              "Windows' console control events");
static_assert(kAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY && kAttributeDevice == FILE_ATTRIBUTE_DEVICE &&
                  kAttributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT && kNoAttributes == INVALID_FILE_ATTRIBUTES &&
                  kFileTypeDisk == FILE_TYPE_DISK,
              "Windows' file attributes and types");

namespace {

// Made once and never closed: a handler that runs late never touches a
// closed handle. wakeEvent ends the wait; doneEvent says the run is done
// with the device.
HANDLE wakeEvent = nullptr;
HANDLE doneEvent = nullptr;
std::atomic<bool> waiting{false};
std::atomic<bool> deviceInUse{false};
std::atomic<bool> closing{false};  // the console is closing: no wait may start

BOOL WINAPI onConsoleControl(DWORD type) {
    // Runs on a thread that Windows starts for it.
    switch (consoleAction(type, waiting.load(), deviceInUse.load())) {
        case ConsoleAction::kDefault:
            return FALSE;
        case ConsoleAction::kEndWait:
            SetEvent(wakeEvent);
            return TRUE;
        case ConsoleAction::kHoldProcess:
            // Windows ends the process once this returns.
            closing.store(true);
            SetEvent(wakeEvent);
            WaitForSingleObject(doneEvent, kCloseHoldMilliseconds);
            return TRUE;
    }
    return FALSE;
}

bool setUpHandler() {
    wakeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (wakeEvent == nullptr || doneEvent == nullptr) return false;
    return SetConsoleCtrlHandler(onConsoleControl, TRUE) != 0;
}

bool handlerReady() {
    static const bool ready = setUpHandler();
    return ready;
}

// Milliseconds from a fixed point, exact to the millisecond.
int64_t nowMilliseconds() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return counter.QuadPart / frequency.QuadPart * 1000 + counter.QuadPart % frequency.QuadPart * 1000 / frequency.QuadPart;
}

}  // namespace

std::FILE* openFileForWriting(const char* windowsPath) {
    // The attributes of a symbolic link or a junction are its own, not its
    // target's: such a name is seen and refused, not followed, as is a folder
    // or a device. (A link planted between this check and the open would
    // still be followed. Opening the name itself, without following it, is
    // what Wine's emulated 32-bit test runs do not survive: their server
    // connection broke after such a handle was closed.)
    if (!mayOpenAtName(GetFileAttributesA(windowsPath))) return nullptr;
    std::FILE* file = std::fopen(windowsPath, "wb");
    if (file == nullptr) return nullptr;
    // Nothing but a file on a disk: no console or pipe behind a name.
    if (!isDiskFile(GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))))) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

void waitForMilliseconds(uint32_t milliseconds, bool (*duringWait)()) {
    const int64_t deadline = nowMilliseconds() + milliseconds;
    const bool interruptible = handlerReady();
    if (interruptible) {
        ResetEvent(wakeEvent);
        waiting.store(true);
    }
    // A wait lasts at least a tick of the system timer, 15.6 ms unless some
    // program raised its rate: duringWait is called once a tick, and what it
    // keeps ready allows for that.
    constexpr int64_t kTick = 16;
    for (;;) {
        const int64_t left = deadline - nowMilliseconds();
        if (left <= 0 || closing.load()) break;
        const bool busy = duringWait != nullptr && duringWait();
        DWORD timeout = static_cast<DWORD>(left);
        if (duringWait != nullptr) timeout = busy ? 0 : static_cast<DWORD>(left < kTick ? left : kTick);
        if (!interruptible) {
            Sleep(timeout);
        } else if (WaitForSingleObject(wakeEvent, timeout) == WAIT_OBJECT_0) {
            break;
        }
    }
    waiting.store(false);
}

void beginDeviceUse() {
    if (!handlerReady()) return;
    ResetEvent(doneEvent);
    deviceInUse.store(true);
}

void endDeviceUse() {
    if (!handlerReady()) return;
    deviceInUse.store(false);
    SetEvent(doneEvent);
}
