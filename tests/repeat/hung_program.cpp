// For the runner's tests, on Linux and under Wine: a program that stands in
// for asioloop and hangs at one of its starts, as a driver may. It counts
// its starts in the file `starts` of the folder HUNG_PROGRAM_FOLDER names;
// each start but the HUNG_PROGRAM_RUN-th runs the asioloop beside it. That
// one hangs before its first question (HUNG_PROGRAM_AT=before) or after the
// answer to its last (after), ignoring CTRL+C if HUNG_PROGRAM_IGNORES is
// ctrl-c. Once it hangs it makes the file `hanging` there, and it ends by
// itself only after ten minutes.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

#ifdef _WIN32
const char kSeparator = '\\';
const char kAsioloop[] = "asioloop.exe";

void ignoreCtrlC() {
    SetConsoleCtrlHandler(nullptr, TRUE);
}

void sleepSecond() {
    Sleep(1000);
}

// The asioloop beside us on our console; its status.
int runAsioloop(const std::string& program) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string line = "\"" + program + "\"";
    PROCESS_INFORMATION started{};
    if (CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started) ==
        0)
        return 3;
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(started.hProcess, &status);
    return static_cast<int>(status);
}
#else
const char kSeparator = '/';
const char kAsioloop[] = "asioloop";

void ignoreCtrlC() {
    std::signal(SIGINT, SIG_IGN);
}

void sleepSecond() {
    sleep(1);
}

int runAsioloop(const std::string& program) {
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execv(program.c_str(), argv);
    return 3;
}
#endif

}  // namespace

int main(int, char** argv) {
    const std::string folder = variable("HUNG_PROGRAM_FOLDER");
    if (folder.empty()) return 3;
    const std::string starts = folder + kSeparator + "starts";
    int start = 0;
    std::ifstream(starts) >> start;
    ++start;
    std::ofstream(starts, std::ios::binary) << start << "\n";

    if (std::to_string(start) != variable("HUNG_PROGRAM_RUN")) {
        const std::string self = argv[0];
        return runAsioloop(self.substr(0, self.find_last_of("\\/") + 1) + kAsioloop);
    }
    if (variable("HUNG_PROGRAM_IGNORES") == "ctrl-c") ignoreCtrlC();
    if (variable("HUNG_PROGRAM_AT") == "after") {
        std::cout << "How many seconds to run for? (CTRL+C terminates early)" << std::flush;
        std::string answer;
        std::getline(std::cin, answer);
    }
    // Made whole under another name, so that the test never reads half of it.
    const std::string hanging = folder + kSeparator + "hanging";
    std::ofstream(hanging + ".new", std::ios::binary) << "hanging\n";
    if (std::rename((hanging + ".new").c_str(), hanging.c_str()) != 0) return 3;
    for (int second = 0; second < 600; ++second) sleepSecond();
    return 3;
}
