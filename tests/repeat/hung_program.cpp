// For the runner's tests, on Linux and under Wine: a program that stands in
// for asioloop and hangs at one of its starts, as a driver may. It counts
// its starts in the file `starts` of the folder HUNG_PROGRAM_FOLDER names;
// each start but the HUNG_PROGRAM_RUN-th runs the asioloop beside it. That
// one hangs before its first question (HUNG_PROGRAM_AT=before) or after the
// answer to its last (after), ignoring CTRL+C (and CTRL+BREAK) if
// HUNG_PROGRAM_IGNORES is ctrl-c. Once it hangs it makes the file `hanging`
// there, and it ends by itself only after ten minutes. With
// HUNG_PROGRAM_WRAPS=1 that start hangs in a copy of itself that it starts
// (argument "hang") and waits for, as a wrapper's child may. On Windows its
// paths are wide, so that it runs from a folder of any name, as the programs
// do.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
std::string variable(const char* name) {
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wideName.c_str());
    return value != nullptr ? fs::path(value).u8string() : "";
}

fs::path pathOf(const std::string& utf8) {
    return fs::u8path(utf8);
}

fs::path ownPath(char**) {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return length == 0 || length >= MAX_PATH * 4 ? fs::path() : fs::path(std::wstring(path, length));
}

const char kAsioloop[] = "asioloop.exe";

BOOL WINAPI ignoreInterrupts(DWORD type) {
    return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

void ignoreCtrlC() {
    SetConsoleCtrlHandler(ignoreInterrupts, TRUE);
}

void sleepSecond() {
    Sleep(1000);
}

// The program on our console, with the argument given; its status.
int runAndWait(const fs::path& program, const std::wstring& argument) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring line = L"\"" + program.wstring() + L"\"" + (argument.empty() ? L"" : L" " + argument);
    PROCESS_INFORMATION started{};
    if (CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started) ==
        0)
        return 3;
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(started.hProcess, &status);
    return static_cast<int>(status);
}

int runAsioloop(const fs::path& program) {
    return runAndWait(program, L"");
}

int runHanging(const fs::path& self) {
    return runAndWait(self, L"hang");
}
#else
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

fs::path pathOf(const std::string& bytes) {
    return fs::path(bytes);
}

fs::path ownPath(char** argv) {
    return fs::path(argv[0]);
}

const char kAsioloop[] = "asioloop";

void ignoreCtrlC() {
    std::signal(SIGINT, SIG_IGN);
}

void sleepSecond() {
    sleep(1);
}

int runAsioloop(const fs::path& program) {
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execv(program.c_str(), argv);
    return 3;
}

int runHanging(const fs::path& self) {
    const pid_t pid = fork();
    if (pid == 0) {
        char hang[] = "hang";
        char* argv[] = {const_cast<char*>(self.c_str()), hang, nullptr};
        execv(self.c_str(), argv);
        _exit(3);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return 3;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const std::string folderName = variable("HUNG_PROGRAM_FOLDER");
    if (folderName.empty()) return 3;
    const fs::path folder = pathOf(folderName);
    const bool hangOnly = argc > 1 && std::string(argv[1]) == "hang";
    if (!hangOnly) {
        const fs::path starts = folder / "starts";
        int start = 0;
        std::ifstream(starts) >> start;
        ++start;
        std::ofstream(starts, std::ios::binary) << start << "\n";
        if (std::to_string(start) != variable("HUNG_PROGRAM_RUN"))
            return runAsioloop(ownPath(argv).parent_path() / kAsioloop);
    }
    if (variable("HUNG_PROGRAM_IGNORES") == "ctrl-c") ignoreCtrlC();
    if (!hangOnly && variable("HUNG_PROGRAM_AT") == "after") {
        std::cout << "How many seconds to run for? (CTRL+C terminates early)" << std::flush;
        std::string answer;
        std::getline(std::cin, answer);
    }
    if (!hangOnly && variable("HUNG_PROGRAM_WRAPS") == "1") return runHanging(ownPath(argv));
    // Made whole under another name, so that the test never reads half of it.
    const fs::path hanging = folder / "hanging";
    std::ofstream(folder / "hanging.new", std::ios::binary) << "hanging\n";
    std::error_code failure;
    fs::rename(folder / "hanging.new", hanging, failure);
    if (failure) return 3;
    for (int second = 0; second < 600; ++second) sleepSecond();
    return 3;
}
