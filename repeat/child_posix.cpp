// The POSIX side of the runner's platform: the child started by posix_spawn
// with pipes for its console, its output read while its end is watched for,
// SIGINT caught into a flag. Only POSIX calls, so it builds on any POSIX
// system, not Linux alone.
#include "child.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

const char kAsioloopExecutable[] = "asioloop";

namespace {

// Lock-free, so the signal handler may set it.
std::atomic<bool> interruptSeen{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onInterrupt(int) {
    interruptSeen.store(true);
}

void closeQuietly(intptr_t& fd) {
    if (fd >= 0) close(static_cast<int>(fd));
    fd = -1;
}

// A pipe whose ends close across exec, so that a child keeps only the ends
// it is given as its console. The runner starts children from one thread,
// so no other start can slip in before the flags are set.
bool makePipe(int ends[2]) {
    if (pipe(ends) != 0) return false;
    if (fcntl(ends[0], F_SETFD, FD_CLOEXEC) == 0 && fcntl(ends[1], F_SETFD, FD_CLOEXEC) == 0) return true;
    const int failure = errno;
    close(ends[0]);
    close(ends[1]);
    errno = failure;
    return false;
}

// How often the child's end is looked for while its output is quiet.
constexpr int kWatchMilliseconds = 50;

// Notes the child's end, waiting for it if asked to. True once it has ended.
bool reap(Child& child, bool wait) {
    if (child.ended) return true;
    int status = 0;
    pid_t reaped = -1;
    do {
        reaped = waitpid(static_cast<pid_t>(child.process), &status, wait ? 0 : WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped <= 0) return false;
    child.ended = true;
    child.end.exited = WIFEXITED(status);
    child.end.status = child.end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return true;
}

// One read of what the pipe holds: the count read, 0 at its end, or -1.
ssize_t readSome(Child& child, std::string& text) {
    char buffer[4096];
    ssize_t count = -1;
    do {
        count = read(static_cast<int>(child.output), buffer, sizeof buffer);
    } while (count < 0 && errno == EINTR);
    if (count > 0) text.append(buffer, static_cast<size_t>(count));
    return count;
}

bool isProgram(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file that a name with no slash starts, as the shell finds it: the
// first program of that name in a folder of PATH (an empty entry is the
// current folder). Empty if there is none.
std::string searchPath(const std::string& name) {
    if (name.empty()) return "";
    const char* variable = std::getenv("PATH");
    const std::string folders = variable != nullptr ? variable : "";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        if (isProgram(candidate)) return candidate;
        start = end + 1;
    }
    return "";
}

}  // namespace

bool startChild(const std::string& program, Child& child, std::string& error) {
    // A write to a child that has ended must fail, not end us.
    std::signal(SIGPIPE, SIG_IGN);

    int in[2];
    int out[2];
    if (!makePipe(in)) {
        error = std::strerror(errno);
        return false;
    }
    if (!makePipe(out)) {
        error = std::strerror(errno);
        close(in[0]);
        close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Ignoring SIGPIPE is ours alone; CTRL+C keeps whatever we were given,
    // since a caught signal returns to its default across exec.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int failure = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(in[0]);
    close(out[1]);
    if (failure != 0) {
        error = std::strerror(failure);
        close(in[1]);
        close(out[0]);
        return false;
    }
    child.process = pid;
    child.input = in[1];
    child.output = out[0];
    return true;
}

bool readFromChild(Child& child, std::string& text) {
    if (child.output < 0) return false;
    // Until the child ends: whatever comes first, its output or its end. A
    // process the child left behind cannot hold us, as it could if we read
    // the pipe to its end.
    while (!reap(child, false)) {
        pollfd pipe{static_cast<int>(child.output), POLLIN, 0};
        const int ready = poll(&pipe, 1, kWatchMilliseconds);
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        if (readSome(child, text) > 0) return true;
        closeQuietly(child.output);  // the output is over; its end is waited for
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainMilliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd pipe{static_cast<int>(child.output), POLLIN, 0};
        if (poll(&pipe, 1, 0) <= 0 || readSome(child, text) <= 0) break;
    }
    closeQuietly(child.output);
    return false;
}

bool writeToChild(Child& child, const std::string& text) {
    size_t written = 0;
    while (child.input >= 0 && written < text.size()) {
        const ssize_t count = write(static_cast<int>(child.input), text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<size_t>(count);
    }
    return written == text.size();
}

void closeChildInput(Child& child) {
    closeQuietly(child.input);
}

ChildEnd waitForChild(Child& child) {
    closeQuietly(child.input);
    closeQuietly(child.output);
    reap(child, true);
    child.process = -1;
    return child.end;
}

void noteInterrupts() {
    struct sigaction previous {};
    if (sigaction(SIGINT, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
    struct sigaction note {};
    note.sa_handler = onInterrupt;
    sigemptyset(&note.sa_mask);
    note.sa_flags = SA_RESTART;
    sigaction(SIGINT, &note, nullptr);
}

bool interrupted() {
    return interruptSeen.load();
}

std::string ownFolder(const std::string& invokedAs) {
    // POSIX has no call that names a process's own executable. The name it
    // was started by leads there: a path, from the current folder, if it
    // holds a slash, and otherwise a name looked up along PATH.
    const std::string started = invokedAs.find('/') != std::string::npos ? invokedAs : searchPath(invokedAs);
    char* resolved = started.empty() ? nullptr : realpath(started.c_str(), nullptr);
    if (resolved == nullptr) return "./";
    const std::string self(resolved);
    std::free(resolved);
    return self.substr(0, self.rfind('/') + 1);
}
