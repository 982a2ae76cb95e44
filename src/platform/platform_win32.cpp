// The Windows side of the platform: the fixed paths as they stand, and a
// timed wait on an event that a console control handler sets on CTRL+C.
#include "platform.h"

#include <atomic>

#include <windows.h>

namespace {

// Made once and never closed: a handler that runs late never touches a
// closed handle.
HANDLE wakeEvent = nullptr;
std::atomic<bool> waiting{false};

BOOL WINAPI onConsoleControl(DWORD type) {
    // Only CTRL+C during the wait is ours; everything else goes on to the
    // default handling.
    if (type != CTRL_C_EVENT || !waiting.load()) return FALSE;
    SetEvent(wakeEvent);
    return TRUE;
}

bool setUpInterrupt() {
    wakeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (wakeEvent == nullptr) return false;
    return SetConsoleCtrlHandler(onConsoleControl, TRUE) != 0;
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
    return std::fopen(windowsPath, "wb");
}

void waitForMilliseconds(uint32_t milliseconds, bool (*duringWait)()) {
    static const bool interruptible = setUpInterrupt();
    const int64_t deadline = nowMilliseconds() + milliseconds;
    if (interruptible) {
        ResetEvent(wakeEvent);
        waiting.store(true);
    }
    // A wait of 1 ms lasts a tick of the system timer (15.6 ms unless some
    // program raised its rate); what duringWait keeps ready allows for that.
    for (;;) {
        const int64_t left = deadline - nowMilliseconds();
        if (left <= 0) break;
        const bool busy = duringWait != nullptr && duringWait();
        DWORD timeout = static_cast<DWORD>(left);
        if (duringWait != nullptr) timeout = busy ? 0 : 1;
        if (!interruptible) {
            Sleep(timeout);
        } else if (WaitForSingleObject(wakeEvent, timeout) == WAIT_OBJECT_0) {
            break;
        }
    }
    waiting.store(false);
}
