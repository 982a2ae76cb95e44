// The POSIX side of the runner's platform: the child started by posix_spawn
// in a process group of its own, with pipes for its console and signals at
// their defaults, its output read while its end and its deadline are watched
// for, SIGINT, then SIGKILL, to its group for a child that must end, SIGINT
// caught into a count and passed on to the group when it came from the
// terminal, SIGTERM and SIGHUP caught into a request to end. Only POSIX
// calls, so it builds on any POSIX system, not Linux alone.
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

pid_t (*collectChild)(pid_t, int*, int) = waitpid;

namespace {

// Lock-free, so the signal handler may count on it.
std::atomic<int> interruptsSeen{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The process group of the child that runs, 0 while none does: the terminal
// no longer reaches it, since it is not in our group, so its CTRL+C is
// passed on there. Cleared before the child is reaped, while its id still
// names its group and no other.
std::atomic<pid_t> childGroup{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// The request to end, the first that came: EndRequest's value.
std::atomic<int> endRequest{0};

void onEndRequest(int signal) {
    int none = 0;
    endRequest.compare_exchange_strong(none, static_cast<int>(signal == SIGHUP ? EndRequest::hangUp
                                                                             : EndRequest::terminate));
}

void onInterrupt(int, siginfo_t* info, void*) {
    interruptsSeen.fetch_add(1);
    // The terminal's CTRL+C went to our whole group, the program's too
    // before it had a group of its own; one sent by a process (kill) was
    // meant for us alone, as it always was.
    const bool fromProcess = info != nullptr && (info->si_code <= 0 || info->si_code == SI_USER ||
                                                 info->si_code == SI_QUEUE);
    const pid_t group = childGroup.load();
    if (!fromProcess && group > 0) kill(-group, SIGINT);
}

int64_t nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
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

// Notes the child's end, if it has come. True once it has ended. The child
// is reaped only after it has been seen to end (WNOWAIT), once nothing will
// signal its group any more.
bool reap(Child& child) {
    if (child.ended) return true;
    const pid_t pid = static_cast<pid_t>(child.process);
    siginfo_t info{};
    int found = -1;
    do {
        found = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (found < 0 && errno == EINTR);
    // With SIGCHLD ignored somewhere on the way (not by us: we set it to its
    // default before every start), or something else that waits for our
    // children, the child is gone and its status with it: it has ended,
    // and how is unknown.
    if (found < 0 && errno == ECHILD) {
        childGroup.store(0);
        child.ended = true;
        child.end.unknown = true;
        return true;
    }
    if (found < 0 || info.si_pid != pid) return false;
    childGroup.store(0);
    int status = 0;
    pid_t reaped = -1;
    do {
        reaped = collectChild(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    child.ended = true;
    if (reaped != pid) {
        child.end.unknown = true;
        return true;
    }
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

// Sleeps, unless a signal comes first.
void sleepFor(int milliseconds) {
    poll(nullptr, 0, milliseconds);
}

// Watches for the child's end for up to the milliseconds given.
bool reapWithin(Child& child, int milliseconds) {
    const int64_t until = nowMilliseconds() + milliseconds;
    while (!reap(child)) {
        if (nowMilliseconds() >= until) return false;
        sleepFor(kWatchMilliseconds);
    }
    return true;
}

// Sees the child end within the milliseconds given, without reaping it.
bool endsWithin(Child& child, int milliseconds) {
    const int64_t until = nowMilliseconds() + milliseconds;
    const pid_t pid = static_cast<pid_t>(child.process);
    for (;;) {
        siginfo_t info{};
        const int found = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((found == 0 && info.si_pid == pid) || (found < 0 && errno == ECHILD)) return true;
        if (nowMilliseconds() >= until) return false;
        sleepFor(kWatchMilliseconds);
    }
}

// CTRL+C to the child's group, as the terminal would send it; then, once
// the child has ended or its time is up, SIGKILL to whatever is left of the
// group: what the program started goes with it. Until it is reaped the
// child keeps its group's id from being given to another. A child that even
// SIGKILL does not end at once (stuck in the kernel) is left, not waited
// for.
void stop(Child& child) {
    const pid_t pid = static_cast<pid_t>(child.process);
    if (!child.ended) {
        kill(-pid, SIGINT);
        endsWithin(child, kGraceMilliseconds);
        kill(-pid, SIGKILL);
    }
    reapWithin(child, kGraceMilliseconds);
    child.end.stopped = true;
}

}  // namespace

void settleInheritedState() {
    // A standard handle that is closed would be the next file or pipe we
    // open, and a child's console could land on the wrong number: each
    // closed one reads nothing and writes nowhere.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    // A write to a child that has ended, or to a standard output whose
    // reader has gone, must fail, not end us.
    std::signal(SIGPIPE, SIG_IGN);
}

namespace {

// Ignoring SIGPIPE is ours alone; CTRL+C keeps whatever we were given,
// since a caught signal returns to its default across exec. No signal is
// blocked in the program, whatever was blocked in us: CTRL+C must reach it.
// A group of its own, which it hands down to what it starts: the group is
// ended with it, and we are not in it.
void setSpawnAttributes(posix_spawnattr_t& attributes) {
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
}

}  // namespace

bool startChild(const std::string& program, int64_t limitMilliseconds, Child& child, std::string& error) {
    // Ignored, SIGCHLD would have the system reap our children before we
    // can wait for them; it may have been handed down so.
    std::signal(SIGCHLD, SIG_DFL);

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
    posix_spawnattr_t attributes;
    setSpawnAttributes(attributes);

    // CTRL+C waits until the group is known, so that none comes between the
    // start and the group's note and is never passed on.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigset_t previousMask;
    sigprocmask(SIG_BLOCK, &interrupt, &previousMask);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int failure = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    if (failure == 0) childGroup.store(pid);
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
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
    child.deadline = limitMilliseconds > 0 ? nowMilliseconds() + limitMilliseconds : 0;
    return true;
}

bool readFromChild(Child& child, std::string& text) {
    if (child.output < 0) return false;
    // Until the child ends: whatever comes first, its output or its end. A
    // process the child left behind cannot hold us, as it could if we read
    // the pipe to its end.
    while (!reap(child)) {
        if (mustEnd(child)) return false;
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

bool mustEnd(const Child& child) {
    return interruptsSeen.load() >= 2 || endRequest.load() != 0 ||
           (child.deadline != 0 && nowMilliseconds() >= child.deadline);
}

ChildEnd waitForChild(Child& child) {
    closeQuietly(child.input);
    closeQuietly(child.output);
    while (!reap(child)) {
        if (mustEnd(child)) {
            stop(child);
            break;
        }
        sleepFor(kWatchMilliseconds);
    }
    childGroup.store(0);
    child.process = -1;
    return child.end;
}

namespace {

// Catches the signal, unless it is ignored (nohup ignores SIGHUP), and
// unblocks it, as a parent may hand it down blocked.
void catchUnlessIgnored(int signal, const struct sigaction& catching) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
    if (sigaction(signal, &catching, nullptr) != 0) return;
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, signal);
    sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
}

}  // namespace

void noteInterrupts() {
    // Blocked, CTRL+C would never reach us while it still ended the
    // program's wait: a series that would not stop.
    struct sigaction note {};
    note.sa_sigaction = onInterrupt;
    sigemptyset(&note.sa_mask);
    note.sa_flags = SA_RESTART | SA_SIGINFO;
    catchUnlessIgnored(SIGINT, note);
    struct sigaction end {};
    end.sa_handler = onEndRequest;
    sigemptyset(&end.sa_mask);
    end.sa_flags = SA_RESTART;
    catchUnlessIgnored(SIGTERM, end);
    catchUnlessIgnored(SIGHUP, end);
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
