// For the runner's tests under Wine: closes the console of a program it
// starts, as the user does by closing the console window.
//   close-console.exe end|wait WAIT_FOR PROGRAM [ARGUMENT...]
// It starts PROGRAM with the arguments in a console of its own, its
// standard handles ours, and waits until the file WAIT_FOR is there (two
// minutes at most). Then it delivers CTRL_CLOSE_EVENT as Windows does: a
// thread of the program's own, started at CtrlRoutine, runs its console
// control handlers. Once they have returned, the program is ended, as
// Windows ends it (end), or left to end by itself (wait), as Wine leaves
// it. Wine 8 has no way of its own to deliver the event: a console window's
// WM_CLOSE ends conhost, and the wineserver then ends every process of the
// console outright, with status 0, no handler run; without a display there
// is no window at all.
// It prints one line, how the program ended (with its status, when it ended
// by itself), and ends with status 0; 2 for a wrong command line, 3 when the
// program could not be started, 4 when WAIT_FOR never came, 5 when the event
// could not be delivered.
#include <cstdio>
#include <string>

#include <windows.h>
#include <tlhelp32.h>

namespace {

// A command line's argument as CreateProcess's parsing gives it back: in
// quotes, a quote escaped, and the backslashes before either doubled.
std::wstring quoted(const std::wstring& argument) {
    std::wstring line = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    return line + L"\"";
}

// Where the module is loaded in the process, or null.
BYTE* moduleBaseIn(DWORD processId, const wchar_t* name) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    BYTE* base = nullptr;
    for (BOOL more = Module32FirstW(snapshot, &module); more != 0 && base == nullptr;
         more = Module32NextW(snapshot, &module))
        if (lstrcmpiW(module.szModule, name) == 0) base = module.modBaseAddr;
    CloseHandle(snapshot);
    return base;
}

// CTRL_CLOSE_EVENT to the process, on a thread of its own started at
// kernelbase's CtrlRoutine, wherever that lies there. The thread, or null.
HANDLE deliverClose(const PROCESS_INFORMATION& started) {
    const HMODULE ours = GetModuleHandleW(L"kernelbase.dll");
    const FARPROC routine = ours != nullptr ? GetProcAddress(ours, "CtrlRoutine") : nullptr;
    BYTE* const theirs = moduleBaseIn(started.dwProcessId, L"kernelbase.dll");
    if (routine == nullptr || theirs == nullptr) return nullptr;
    const auto offset = reinterpret_cast<BYTE*>(routine) - reinterpret_cast<BYTE*>(ours);
    LPTHREAD_START_ROUTINE start;
    BYTE* const address = theirs + offset;
    static_assert(sizeof start == sizeof address, "a pointer to code is a pointer");
    memcpy(&start, &address, sizeof start);
    return CreateRemoteThread(started.hProcess, nullptr, 0, start,
                              reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(CTRL_CLOSE_EVENT)), 0, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (argc < 4 || (mode != L"end" && mode != L"wait")) {
        std::fprintf(stderr, "usage: close-console end|wait WAIT_FOR PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const wchar_t* const waitFor = argv[2];
    const wchar_t* const program = argv[3];
    std::wstring line = quoted(program);
    for (int i = 4; i < argc; ++i) line += L" " + quoted(argv[i]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (CreateProcessW(program, &line[0], nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr, &startup,
                       &started) == 0) {
        std::printf("could not start the program: error %lu\n", GetLastError());
        return 3;
    }
    CloseHandle(started.hThread);

    for (int tick = 0; tick < 2400; ++tick)
        if (GetFileAttributesW(waitFor) != INVALID_FILE_ATTRIBUTES ||
            WaitForSingleObject(started.hProcess, 50) == WAIT_OBJECT_0)
            break;
    if (GetFileAttributesW(waitFor) == INVALID_FILE_ATTRIBUTES) {
        std::printf("%ls never came\n", waitFor);
        TerminateProcess(started.hProcess, 1);
        return 4;
    }
    const HANDLE handler = deliverClose(started);
    if (handler == nullptr) {
        std::printf("could not deliver CTRL_CLOSE_EVENT: error %lu\n", GetLastError());
        TerminateProcess(started.hProcess, 1);
        return 5;
    }
    // However long the handlers take: the program's own end, should it come
    // first, ends them too.
    const HANDLE either[] = {handler, started.hProcess};
    WaitForMultipleObjects(2, either, FALSE, INFINITE);
    CloseHandle(handler);
    DWORD status = 0;
    if (mode == L"wait" || WaitForSingleObject(started.hProcess, 0) == WAIT_OBJECT_0) {
        WaitForSingleObject(started.hProcess, INFINITE);
        GetExitCodeProcess(started.hProcess, &status);
        std::printf("the program ended by itself with status %lu\n", status);
    } else {
        TerminateProcess(started.hProcess, 0xC000013A);
        WaitForSingleObject(started.hProcess, INFINITE);
        std::printf("the handlers returned and the program was ended\n");
    }
    CloseHandle(started.hProcess);
    return 0;
}
