// The Windows side of the runner's platform: the child started by
// CreateProcess in a process group and a job of its own, with pipes for its
// console and no other handle of ours, the child's process and its deadline
// waited on while its output is read, CTRL+BREAK to its group, then the end
// of its job, for a child that must end, CTRL+C counted by a console control
// handler and passed on to the child's group, and the job ended by it when
// the console closes. Paths are UTF-8 here and wide at the calls.
#include "child.h"
#include "utf8_path.h"
#include "windows_error.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include <windows.h>

const char kAsioloopExecutable[] = "asioloop.exe";

namespace {

std::atomic<int> interruptsSeen{0};
// The process group of the child that runs (its process id), 0 while none
// does.
std::atomic<DWORD> childGroup{0};
// The child has a console of its own, out of sight, which no CTRL+BREAK of
// ours reaches by itself.
std::atomic<bool> childConsoleApart{false};
// One CTRL+BREAK sent at a time: the console handler's thread and ours may
// both join the child's console.
std::mutex sending;

// CTRL+BREAK to the child's group: the child and what it started, which
// share our console, and no other process of it. Without a console of our
// own the child has one of its own, which we join for as long as it takes to
// send it there. False where it cannot be sent (Wine 8 sends none to a
// group).
bool sendBreak(DWORD group) {
    const std::lock_guard<std::mutex> one(sending);
    if (!childConsoleApart.load()) return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, group) != 0;
    if (AttachConsole(group) == 0) return false;
    const bool sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, group) != 0;
    FreeConsole();
    return sent;
}

// How a child ended by its job's end reads, as one ended by CTRL+C does.
constexpr UINT kStoppedStatus = 0xC000013A;

// The request to end, the first that came: EndRequest's value.
std::atomic<int> endRequest{0};
// The running child's job and process, for the console handler to end them
// when the console closes; the main thread's use and close of them and the
// handler's take turns.
std::mutex running;
HANDLE runningJob = nullptr;
HANDLE runningProcess = nullptr;
// The console handler ended the running child: its end is ours, as one
// ended by stop() is, not a failure of the run.
std::atomic<bool> endedOnClosing{false};

void noteRunning(HANDLE job, HANDLE process) {
    const std::lock_guard<std::mutex> one(running);
    runningJob = job;
    runningProcess = process;
}

// The console is closing, and the system ends us a few seconds after this
// handler returns, or once it has taken them: the child's job is ended now,
// so that nothing the series started outlives it, and the main thread has
// what time is left to write the page.
BOOL onConsoleClosing() {
    int none = 0;
    endRequest.compare_exchange_strong(none, static_cast<int>(EndRequest::consoleClosed));
    {
        const std::lock_guard<std::mutex> one(running);
        if (runningJob != nullptr || runningProcess != nullptr) endedOnClosing.store(true);
        if (runningJob != nullptr)
            TerminateJobObject(runningJob, kStoppedStatus);
        else if (runningProcess != nullptr)
            TerminateProcess(runningProcess, kStoppedStatus);
    }
    Sleep(kGraceMilliseconds);
    return TRUE;
}

BOOL WINAPI onConsoleControl(DWORD type) {
    if (type == CTRL_CLOSE_EVENT) return onConsoleClosing();
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    interruptsSeen.fetch_add(1);
    // The child, in a group of its own, ignores CTRL+C from the console as
    // every new group does: it gets the user's as CTRL+BREAK, which it takes
    // alike. The user's CTRL+BREAK reaches it by itself, where it shares our
    // console.
    const DWORD group = childGroup.load();
    if (group != 0 && (type == CTRL_C_EVENT || childConsoleApart.load())) sendBreak(group);
    return TRUE;
}

int64_t nowMilliseconds() {
    return static_cast<int64_t>(GetTickCount64());
}

HANDLE handleOf(intptr_t id) {
    return reinterpret_cast<HANDLE>(id);
}

void closeQuietly(intptr_t& id) {
    if (id != -1) CloseHandle(handleOf(id));
    id = -1;
}

// How often the child's end is looked for while its output is quiet.
constexpr DWORD kWatchMilliseconds = 50;

// Notes the child's end, waiting for it as long as asked. True once it has
// ended.
bool reap(Child& child, DWORD milliseconds) {
    if (child.ended) return true;
    if (WaitForSingleObject(handleOf(child.process), milliseconds) != WAIT_OBJECT_0) return false;
    childGroup.store(0);
    DWORD code = 0;
    child.ended = true;
    child.end.stopped = endedOnClosing.load();
    if (GetExitCodeProcess(handleOf(child.process), &code) == 0) {
        child.end.unknown = true;
        return true;
    }
    child.end.exited = true;
    child.end.status = static_cast<int>(code);
    return true;
}

// What the pipe holds now, without waiting: the count read, 0 when it is
// empty, or -1 once it is broken (every writer gone).
long readWaiting(Child& child, std::string& text) {
    DWORD waiting = 0;
    if (PeekNamedPipe(handleOf(child.output), nullptr, 0, nullptr, &waiting, nullptr) == 0) return -1;
    if (waiting == 0) return 0;
    char buffer[4096];
    DWORD count = 0;
    if (ReadFile(handleOf(child.output), buffer, waiting < sizeof buffer ? waiting : sizeof buffer, &count,
                 nullptr) == 0)
        return -1;
    text.append(buffer, count);
    return static_cast<long>(count);
}

// A pipe whose one end the child inherits; ours stays private.
bool makePipe(HANDLE& read, HANDLE& write, bool childReads) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (CreatePipe(&read, &write, &inherit, 0) == 0) return false;
    SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// CTRL+BREAK first; then, once the child has ended or its time is up, the
// end of its job: whatever it started goes with it. Without a job, the child
// alone is ended. A process that does not go even then (stuck in a driver)
// is left, not waited for.
void stop(Child& child) {
    if (!child.ended && sendBreak(GetProcessId(handleOf(child.process)))) reap(child, kGraceMilliseconds);
    if (child.job != -1)
        TerminateJobObject(handleOf(child.job), kStoppedStatus);
    else if (!child.ended)
        TerminateProcess(handleOf(child.process), kStoppedStatus);
    reap(child, kGraceMilliseconds);
    child.end.stopped = true;
}

}  // namespace

void settleInheritedState() {
    // Nothing to settle: a standard handle that is missing or not
    // inheritable is never handed to a child as it stands (startChild gives
    // the child a copy of our standard error, or none), and without a
    // console the child is given one of its own, out of sight.
}

namespace {

// The child's console: a pipe each way, and a copy of our standard error.
struct ChildHandles {
    HANDLE inRead = nullptr;
    HANDLE inWrite = nullptr;
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE errorCopy = nullptr;
};

bool openHandles(ChildHandles& handles, std::string& error) {
    if (!makePipe(handles.inRead, handles.inWrite, true)) {
        error = systemErrorText(GetLastError());
        return false;
    }
    if (!makePipe(handles.outRead, handles.outWrite, false)) {
        error = systemErrorText(GetLastError());
        CloseHandle(handles.inRead);
        CloseHandle(handles.inWrite);
        return false;
    }
    // Our standard error, as a handle the child may inherit.
    const HANDLE ourError = GetStdHandle(STD_ERROR_HANDLE);
    if (ourError != nullptr && ourError != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), ourError, GetCurrentProcess(), &handles.errorCopy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS);
    return true;
}

// Starts the program suspended on the child's ends of the handles, which
// it inherits and nothing else of ours, whatever else is inheritable here:
// it, and whatever it starts, could otherwise hold them open long after the
// series. Gives the system's error code on failure.
DWORD createSuspended(const std::string& program, const ChildHandles& handles, bool consoleApart,
                      PROCESS_INFORMATION& started) {
    std::vector<HANDLE> inherited{handles.inRead, handles.outWrite};
    if (handles.errorCopy != nullptr) inherited.push_back(handles.errorCopy);
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listStorage(listSize);
    auto* handleList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStorage.data());
    const bool listed = InitializeProcThreadAttributeList(handleList, 1, 0, &listSize) != 0;
    BOOL ok = listed && UpdateProcThreadAttribute(handleList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                                  inherited.size() * sizeof(HANDLE), nullptr, nullptr) != 0;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles.inRead;
    startup.StartupInfo.hStdOutput = handles.outWrite;
    startup.StartupInfo.hStdError = handles.errorCopy;
    startup.lpAttributeList = handleList;
    const std::wstring wideProgram = wideFromUtf8(program);
    const std::wstring commandLine = L"\"" + wideProgram + L"\"";
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED |
                        (consoleApart ? CREATE_NO_WINDOW : 0);
    if (ok != 0)
        ok = CreateProcessW(wideProgram.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                            &startup.StartupInfo, &started);
    const DWORD startError = GetLastError();
    if (listed) DeleteProcThreadAttributeList(handleList);
    return ok != 0 ? 0 : (startError != 0 ? startError : ERROR_INVALID_FUNCTION);
}

// A job for the child, in which whatever it starts stays, to be ended with
// it. None where it cannot be had (older Windows nests no jobs, and we may
// be in one): then the child alone is ended.
HANDLE jobFor(HANDLE process) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr && AssignProcessToJobObject(job, process) == 0) {
        CloseHandle(job);
        job = nullptr;
    }
    return job;
}

}  // namespace

bool startChild(const std::string& program, int64_t limitMilliseconds, Child& child, std::string& error) {
    ChildHandles handles;
    if (!openHandles(handles, error)) return false;
    // Started without a console (by a service, or as a detached process),
    // we would have the program open a console window of its own: it gets
    // one that is never shown, and its console still comes through our
    // pipes. A process group of its own: its CTRL+BREAK reaches no other
    // process of the console, not us, not whoever started us (a batch file)
    // nor whoever reads our output. Suspended until it is in its job, so
    // that nothing it starts escapes the job.
    const bool consoleApart = GetConsoleWindow() == nullptr && GetConsoleCP() == 0;
    PROCESS_INFORMATION started{};
    const DWORD startError = createSuspended(program, handles, consoleApart, started);
    CloseHandle(handles.inRead);
    CloseHandle(handles.outWrite);
    if (handles.errorCopy != nullptr) CloseHandle(handles.errorCopy);
    if (startError != 0) {
        error = systemErrorText(startError);
        CloseHandle(handles.inWrite);
        CloseHandle(handles.outRead);
        return false;
    }
    const HANDLE job = jobFor(started.hProcess);
    noteRunning(job, started.hProcess);
    childConsoleApart.store(consoleApart);
    childGroup.store(started.dwProcessId);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    child.job = job != nullptr ? reinterpret_cast<intptr_t>(job) : -1;
    child.process = reinterpret_cast<intptr_t>(started.hProcess);
    child.input = reinterpret_cast<intptr_t>(handles.inWrite);
    child.output = reinterpret_cast<intptr_t>(handles.outRead);
    child.deadline = limitMilliseconds > 0 ? nowMilliseconds() + limitMilliseconds : 0;
    return true;
}

bool readFromChild(Child& child, std::string& text) {
    if (child.output == -1) return false;
    // Until the child ends: whatever comes first, its output or its end. A
    // read of the pipe would wait for as long as any process that inherited
    // it (a driver's helper, say) keeps it open.
    while (!reap(child, 0)) {
        if (mustEnd(child)) return false;
        const long count = readWaiting(child, text);
        if (count > 0) return true;
        if (count < 0) {
            closeQuietly(child.output);  // the output is over; its end is waited for
            return false;
        }
        if (reap(child, kWatchMilliseconds)) break;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainMilliseconds);
    while (std::chrono::steady_clock::now() < deadline && readWaiting(child, text) > 0) {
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

bool mustEnd(const Child& child) {
    return interruptsSeen.load() >= 2 || endRequest.load() != 0 ||
           (child.deadline != 0 && nowMilliseconds() >= child.deadline);
}

ChildEnd waitForChild(Child& child) {
    closeQuietly(child.input);
    closeQuietly(child.output);
    while (!reap(child, kWatchMilliseconds)) {
        if (mustEnd(child)) {
            stop(child);
            break;
        }
    }
    childGroup.store(0);
    noteRunning(nullptr, nullptr);
    // A run that ended by itself leaves whatever it left behind; the job,
    // which does not end its processes when closed, goes.
    closeQuietly(child.job);
    closeQuietly(child.process);
    return child.end;
}

void noteInterrupts() {
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool interrupted() {
    return interruptsSeen.load() > 0;
}

int interruptCount() {
    return interruptsSeen.load();
}

EndRequest endRequested() {
    return static_cast<EndRequest>(endRequest.load());
}

std::string ownFolder(const std::string&) {
    wchar_t path[MAX_PATH * 4];
    const DWORD size = sizeof path / sizeof path[0];
    const DWORD length = GetModuleFileNameW(nullptr, path, size);
    if (length == 0 || length >= size) return ".\\";
    const std::string self = utf8FromWide(std::wstring(path, length));
    return self.substr(0, self.find_last_of("\\/") + 1);
}
