// The system's text for a Windows error code.
#include "windows_error.h"

#include <windows.h>

#include "utf8_path.h"

// In UTF-8 like the paths it is printed with: the system's words may have
// letters of the user's language.
std::string systemErrorText(unsigned long code) {
    wchar_t text[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text / sizeof text[0], nullptr);
    std::string message = utf8FromWide(std::wstring(text, length));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}
