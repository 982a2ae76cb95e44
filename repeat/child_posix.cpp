// The POSIX side of the runner's platform: the child started by posix_spawn
// with pipes for its console, SIGINT caught into a flag.
#include "child.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

const char kProgramName[] = "asioloop";

namespace {

volatile std::sig_atomic_t interruptSeen = 0;

void onInterrupt(int) {
    interruptSeen = 1;
}

void closeQuietly(intptr_t& fd) {
    if (fd >= 0) close(static_cast<int>(fd));
    fd = -1;
}

}  // namespace

bool startChild(const std::string& program, Child& child, std::string& error) {
    // A write to a child that has ended must fail, not end us.
    std::signal(SIGPIPE, SIG_IGN);

    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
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
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(static_cast<int>(child.output), buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, static_cast<size_t>(count));
            return true;
        }
        if (count < 0 && errno == EINTR) continue;
        closeQuietly(child.output);
        return false;
    }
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
    ChildEnd end;
    int status = 0;
    while (waitpid(static_cast<pid_t>(child.process), &status, 0) < 0 && errno == EINTR) {
    }
    child.process = -1;
    end.exited = WIFEXITED(status);
    end.status = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return end;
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
    return interruptSeen != 0;
}

std::string ownFolder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "./";
    const std::string self(path, static_cast<size_t>(length));
    return self.substr(0, self.rfind('/') + 1);
}
