// The Windows side of the platform: the fixed paths as they stand, files
// opened only where a plain file stands, and a timed wait on an event that a
// console control handler sets on CTRL+C or CTRL+BREAK. A console that closes
// during the run holds the process until the device is released.
#include "platform.h"

#include <atomic>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform_rules.h"

static_assert(kCtrlC == CTRL_C_EVENT && kCtrlBreak == CTRL_BREAK_EVENT && kCtrlClose == CTRL_CLOSE_EVENT &&
                  kCtrlLogoff == CTRL_LOGOFF_EVENT && kCtrlShutdown == CTRL_SHUTDOWN_EVENT,
              "Windows' console control events");
static_assert(kAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY && kAttributeDevice == FILE_ATTRIBUTE_DEVICE &&
                  kAttributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT && kFileTypeDisk == FILE_TYPE_DISK,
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

std::string platformPath(const char* windowsPath) {
    return windowsPath;
}

std::FILE* openFileForWriting(const char* windowsPath) {
    // A symbolic link or a junction at the name is opened as itself, not
    // followed, so it is seen and refused, as is anything but a plain file.
    // Only then does the C library open the name and empty the file (a link
    // planted between the two calls would still be followed). A C stream
    // made from this handle instead ran less reliably under emulated 32-bit
    // Wine, the users' platform's only test.
    HANDLE handle = CreateFileA(windowsPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool plain =
        GetFileInformationByHandle(handle, &info) != 0 && isPlainFile(info.dwFileAttributes, GetFileType(handle));
    CloseHandle(handle);
    if (!plain) return nullptr;
    return std::fopen(windowsPath, "wb");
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
