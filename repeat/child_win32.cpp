// The Windows side of the runner's platform: the child started by
// CreateProcess with pipes for its console, CTRL+C noted by a console control
// handler.
#include "child.h"
#include "windows_error.h"

#include <atomic>
#include <vector>

#include <windows.h>

const char kAsioloopExecutable[] = "asioloop.exe";

namespace {

std::atomic<bool> interruptSeen{false};

BOOL WINAPI onConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    interruptSeen.store(true);
    return TRUE;
}

HANDLE handleOf(intptr_t id) {
    return reinterpret_cast<HANDLE>(id);
}

void closeQuietly(intptr_t& id) {
    if (id != -1) CloseHandle(handleOf(id));
    id = -1;
}

// A pipe whose one end the child inherits; ours stays private.
bool makePipe(HANDLE& read, HANDLE& write, bool childReads) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (CreatePipe(&read, &write, &inherit, 0) == 0) return false;
    SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

}  // namespace

bool startChild(const std::string& program, Child& child, std::string& error) {
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!makePipe(inRead, inWrite, true)) {
        error = systemErrorText(GetLastError());
        return false;
    }
    if (!makePipe(outRead, outWrite, false)) {
        error = systemErrorText(GetLastError());
        CloseHandle(inRead);
        CloseHandle(inWrite);
        return false;
    }
    // Our standard error, as a handle the child may inherit.
    HANDLE errorCopy = nullptr;
    const HANDLE ourError = GetStdHandle(STD_ERROR_HANDLE);
    if (ourError != nullptr && ourError != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), ourError, GetCurrentProcess(), &errorCopy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = errorCopy;
    PROCESS_INFORMATION started{};
    std::string commandLine = "\"" + program + "\"";
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    const BOOL ok = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                   &startup, &started);
    const DWORD startError = GetLastError();
    CloseHandle(inRead);
    CloseHandle(outWrite);
    if (errorCopy != nullptr) CloseHandle(errorCopy);
    if (ok == 0) {
        error = systemErrorText(startError);
        CloseHandle(inWrite);
        CloseHandle(outRead);
        return false;
    }
    CloseHandle(started.hThread);
    child.process = reinterpret_cast<intptr_t>(started.hProcess);
    child.input = reinterpret_cast<intptr_t>(inWrite);
    child.output = reinterpret_cast<intptr_t>(outRead);
    return true;
}

bool readFromChild(Child& child, std::string& text) {
    if (child.output == -1) return false;
    char buffer[4096];
    DWORD count = 0;
    // A read that succeeds with nothing is not the end; a broken pipe is.
    if (ReadFile(handleOf(child.output), buffer, sizeof buffer, &count, nullptr) != 0) {
        text.append(buffer, count);
        return true;
    }
    closeQuietly(child.output);
    return false;
}

bool writeToChild(Child& child, const std::string& text) {
    size_t written = 0;
    while (child.input != -1 && written < text.size()) {
        DWORD count = 0;
        if (WriteFile(handleOf(child.input), text.data() + written, static_cast<DWORD>(text.size() - written), &count,
                      nullptr) == 0 ||
            count == 0)
            return false;
        written += count;
    }
    return written == text.size();
}

void closeChildInput(Child& child) {
    closeQuietly(child.input);
}

ChildEnd waitForChild(Child& child) {
    closeQuietly(child.input);
    closeQuietly(child.output);
    ChildEnd end;
    WaitForSingleObject(handleOf(child.process), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(handleOf(child.process), &code);
    closeQuietly(child.process);
    end.exited = true;
    end.status = static_cast<int>(code);
    return end;
}

void noteInterrupts() {
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool interrupted() {
    return interruptSeen.load();
}

std::string ownFolder(const std::string&) {
    char path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return ".\\";
    const std::string self(path, length);
    return self.substr(0, self.find_last_of("\\/") + 1);
}
