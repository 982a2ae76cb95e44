// For the runner's tests under Wine: a program that leaves a process behind
// holding its output, as a driver's helper may. It starts itself again to
// hold every inheritable handle of its own, its standard output among them,
// then runs the asioloop.exe beside it on its own console and ends with its
// status. The process left behind makes the file `holding` in the folder
// that HELD_OUTPUT_FOLDER names, and holds on until the test makes the file
// `release` there (ten minutes at most); then it removes `holding` and ends.
// Its paths are wide, so that it runs from a folder of any name.
#include <cstdlib>
#include <string>

#include <windows.h>

namespace {

std::wstring ownPath() {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return length == 0 || length >= MAX_PATH * 4 ? std::wstring() : std::wstring(path, length);
}

bool start(const std::wstring& program, const std::wstring& arguments, PROCESS_INFORMATION& started) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring line = L"\"" + program + L"\"" + arguments;
    return CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &started) != 0;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv != nullptr && argc > 1 && std::wstring(argv[1]) == L"hold") {
        const wchar_t* folder = _wgetenv(L"HELD_OUTPUT_FOLDER");
        if (folder == nullptr) return 3;
        const std::wstring holding = std::wstring(folder) + L"\\holding";
        const std::wstring release = std::wstring(folder) + L"\\release";
        const HANDLE made = CreateFileW(holding.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made == INVALID_HANDLE_VALUE) return 3;
        CloseHandle(made);
        for (int tenths = 0; tenths < 6000 && GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++tenths)
            Sleep(100);
        DeleteFileW(holding.c_str());
        return 0;
    }
    const std::wstring self = ownPath();
    if (self.empty()) return 3;
    // The process left behind holds our output, not our standard error,
    // which whoever runs the test reads to its end.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    SetHandleInformation(error, HANDLE_FLAG_INHERIT, 0);
    PROCESS_INFORMATION holder{};
    if (!start(self, L" hold", holder)) return 3;
    CloseHandle(holder.hThread);
    CloseHandle(holder.hProcess);
    SetHandleInformation(error, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    PROCESS_INFORMATION program{};
    if (!start(self.substr(0, self.find_last_of(L"\\/") + 1) + L"asioloop.exe", L"", program)) return 3;
    CloseHandle(program.hThread);
    WaitForSingleObject(program.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(program.hProcess, &status);
    return static_cast<int>(status);
}
