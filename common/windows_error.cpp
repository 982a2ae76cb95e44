// The system's text for a Windows error code.
#include "windows_error.h"

#include <windows.h>

std::string systemErrorText(unsigned long code) {
    char text[512] = {};
    // The text is at most 512 chars. The call returns how many it wrote, or 0 on failure, which
    // leads to the "error N" fallback below.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
    std::string message(text, length);
    // For example, "Access is denied.\r\n" becomes "Access is denied".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}
