// The Windows side of opening a page: $BROWSER where set, started apart with
// no handle of ours; else the default browser through the shell. The shell
// is loaded when it is needed, so that the programs import nothing beyond
// the system's core and C runtime.
#include "open_page.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <windows.h>

#include "utf8_path.h"
#include "windows_error.h"

namespace {

using ShellExecuteCall = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);

bool startBrowser(const std::wstring& browser, const std::wstring& page, std::string& error) {
    std::wstring line = L"\"" + browser + L"\" \"" + page + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS,
                       nullptr, nullptr, &startup, &started) == 0) {
        error = "cannot start " + utf8FromWide(browser) + ": " + systemErrorText(GetLastError());
        return false;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

bool openInShell(const std::wstring& page, std::string& error) {
    const HMODULE shell = LoadLibraryW(L"shell32.dll");
    const FARPROC found = shell == nullptr ? nullptr : GetProcAddress(shell, "ShellExecuteW");
    const auto execute = reinterpret_cast<ShellExecuteCall>(reinterpret_cast<void*>(found));
    if (execute == nullptr) {
        error = "cannot reach the shell: " + systemErrorText(GetLastError());
        return false;
    }
    // Above 32 it is started; at or below, one of the shell's own codes.
    const HINSTANCE result = execute(nullptr, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (reinterpret_cast<INT_PTR>(result) <= 32) {
        error = "the shell would not open it: " + systemErrorText(GetLastError());
        return false;
    }
    return true;
}

}  // namespace

bool openPage(const std::string& path, std::string& error) {
    std::error_code unknown;
    std::filesystem::path full = std::filesystem::absolute(pathFromUtf8(path), unknown);
    if (unknown) full = pathFromUtf8(path);
    const wchar_t* browser = _wgetenv(L"BROWSER");
    if (browser != nullptr && *browser != L'\0') return startBrowser(browser, full.wstring(), error);
    return openInShell(full.wstring(), error);
}
