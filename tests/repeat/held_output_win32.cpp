// For the runner's tests under Wine: a program that leaves a process behind
// holding its output, as a driver's helper may. It starts itself again to
// hold every inheritable handle of its own, its standard output among them,
// then runs the asioloop.exe beside it on its own console and ends with its
// status. The process left behind makes the file `holding` in the folder
// that HELD_OUTPUT_FOLDER names, and holds on until the test makes the file
// `release` there (ten minutes at most); then it removes `holding` and ends.
#include <cstdlib>
#include <fstream>
#include <string>

#include <windows.h>

namespace {

std::string ownPath() {
    char path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return length == 0 || length >= sizeof path ? std::string() : std::string(path, length);
}

bool start(const std::string& program, const std::string& arguments, PROCESS_INFORMATION& started) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string line = "\"" + program + "\"" + arguments;
    return CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &started) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "hold") {
        const char* folder = std::getenv("HELD_OUTPUT_FOLDER");
        if (folder == nullptr) return 3;
        const std::string holding = std::string(folder) + "\\holding";
        const std::string release = std::string(folder) + "\\release";
        std::ofstream(holding) << "holding\n";
        for (int tenths = 0; tenths < 6000 && GetFileAttributesA(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++tenths)
            Sleep(100);
        DeleteFileA(holding.c_str());
        return 0;
    }
    const std::string self = ownPath();
    if (self.empty()) return 3;
    // The process left behind holds our output, not our standard error,
    // which whoever runs the test reads to its end.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    SetHandleInformation(error, HANDLE_FLAG_INHERIT, 0);
    PROCESS_INFORMATION holder{};
    if (!start(self, " hold", holder)) return 3;
    CloseHandle(holder.hThread);
    CloseHandle(holder.hProcess);
    SetHandleInformation(error, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    PROCESS_INFORMATION program{};
    if (!start(self.substr(0, self.find_last_of("\\/") + 1) + "asioloop.exe", "", program)) return 3;
    CloseHandle(program.hThread);
    WaitForSingleObject(program.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(program.hProcess, &status);
    return static_cast<int>(status);
}
