// Child processes for the tests, on fork and exec.
#include "process.h"

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's own environment, a null-terminated array of NAME=VALUE strings that
// mergedEnvironment walks.
extern char** environ;

namespace {

// Keeps each inherited entry whose name no extra entry sets, then appends the extras in their
// given order, so an extra entry replaces an inherited one. For example, with HOME=/x inherited
// and {"HOME=/y"} given, HOME=/x is dropped and HOME=/y is added at the end.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // Only name.size() + 1 characters are compared, and the '=' is included, so "HOME=" does
        // not match an extra such as "HOMEDIR=...".
        for (const std::string& x : extra) replaced |= x.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Builds the null-terminated char* array that execve needs, pointing into the strings themselves.
// The strings must stay alive and unresized until execve, or the pointers dangle.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

ProcessResult runProcess(const ProcessOptions& options) {
    // With SIGPIPE ignored, writing to a child that has closed its standard input fails with EPIPE
    // and ends the input loop, instead of killing the test program.
    signal(SIGPIPE, SIG_IGN);
    // The copy is needed because pointers() takes mutable strings and options is const.
    std::vector<std::string> argv = options.argv;
    std::vector<std::string> env = mergedEnvironment(options.env);
    std::vector<char*> argvp = pointers(argv);
    std::vector<char*> envp = pointers(env);

    int in[2], out[2], err[2];
    // If a pipe cannot be made, a default ProcessResult comes back: not exited, no signal, not
    // timed out, no output.
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t pid = fork();
    // The child puts the pipe ends on descriptors 0, 1 and 2 and then closes all six originals. A
    // stray copy of in[1] kept by the child would stop its own standard input from ever reaching
    // end of file.
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        // Whatever ran the tests, the program starts with CTRL+C's default.
        signal(SIGINT, SIG_DFL);
        // An ignored disposition survives execve, so the SIGPIPE ignore set above must be undone
        // here.
        signal(SIGPIPE, SIG_DFL);
        // This runs after the resets, so inChild may override them.
        if (options.inChild) options.inChild();
        execve(argvp[0], argvp.data(), envp.data());
        // This is reached only when execve fails. _exit skips the atexit handlers and stdio
        // flushes copied from the parent.
        _exit(127);
    }
    // The parent drops the child's ends, so its read ends see end of file once the child, and
    // whatever it started, close theirs.
    close(in[0]);
    close(out[1]);
    close(err[1]);

    // All input is written before any output is read. Partial writes continue the loop, and an
    // error or a zero-byte write stops it.
    size_t written = 0;
    while (written < options.input.size()) {
        const ssize_t n = write(in[1], options.input.data() + written, options.input.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // Closing the write end gives the child end of file. With keepInputOpen it stays open until
    // the reading is over.
    if (!options.keepInputOpen) close(in[1]);

    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    bool outOpen = true, errOpen = true;
    bool ended = false;
    int status = 0;
    // This equals deadline until the child is reaped. After that it moves to 2 s past the reap.
    auto drainDeadline = deadline;
    while (outOpen || errOpen) {
        const auto now = std::chrono::steady_clock::now();
        // On timeout the child is killed and the command is printed with at most the last 400
        // bytes of standard output. For 1000 bytes, tail = 600 and bytes 600 to 999 are printed.
        if (now > deadline) {
            kill(pid, SIGKILL);
            result.timedOut = true;
            // What it was waited for, and what it had done by then.
            std::string command;
            for (const std::string& arg : options.argv) command += (command.empty() ? "" : " ") + arg;
            const size_t tail = result.out.size() > 400 ? result.out.size() - 400 : 0;
            std::fprintf(stderr, "'%s' did not end within %d s and was killed; its output ends:\n%s\n",
                         command.c_str(), options.timeoutSeconds, result.out.substr(tail).c_str());
            break;
        }
        // A process the child started (Wine's server, say) may hold the
        // pipes open after the child has ended: read on for a moment only.
        if (!ended && waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            drainDeadline = now + std::chrono::seconds(2);
        }
        if (ended && now > drainDeadline) break;
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        // The 20 ms limit makes the deadline checks and the watch call come round even when the
        // child prints nothing.
        poll(fds, 2, 20);
        for (int k = 0; k < 2; ++k) {
            bool& open = k == 0 ? outOpen : errOpen;
            // POLLHUP counts too, so a hung-up pipe is read, returns 0 and is marked closed.
            // Without it the loop would run on to the drain or time limit.
            if (!open || (fds[k].revents & (POLLIN | POLLHUP)) == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            // EINTR leaves the pipe open for the next turn. End of file or any other error closes
            // it.
            if (n > 0)
                (k == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                open = false;
        }
        // This is called on every turn, whether or not anything new was read.
        if (options.watch) options.watch(pid, result.out);
    }
    if (options.keepInputOpen) close(in[1]);
    close(out[0]);
    close(err[0]);

    // This blocks until the child ends. After a SIGKILL it collects the killed child.
    if (!ended) waitpid(pid, &status, 0);
    // A child killed on timeout decodes as signalled with WTERMSIG 9, SIGKILL, so exited stays
    // false and exitStatus stays -1.
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

namespace {

// The bit of the signal in a mask line of /proc/PID/status ("SigCgt:").
bool maskHas(pid_t pid, const std::string& field, int signal) {
    // Returns false when the status file cannot be opened, for example when the process is gone,
    // or when the field is absent.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind with position 0 only tests whether the line starts with field.
        if (line.rfind(field, 0) != 0) continue;
        // The mask is hexadecimal, and signal n is bit n-1. SIGINT (2) tests bit 1, so a mask of
        // 0000000000000002 gives true.
        const unsigned long long mask = std::stoull(line.substr(field.size()), nullptr, 16);
        return (mask >> (signal - 1) & 1u) != 0;
    }
    return false;
}

}  // namespace

bool catchesSignal(pid_t pid, int signal) {
    return maskHas(pid, "SigCgt:", signal);
}

bool signalPending(pid_t pid, int signal) {
    // A signal sent to the process waits among those of the whole process.
    return maskHas(pid, "ShdPnd:", signal) || maskHas(pid, "SigPnd:", signal);
}

// Returns true when the stat file cannot be read. The state is two characters past the last ')',
// so for "12 (a) b) Z 1" rfind finds the ')' after b and reads 'Z'. Any other state, or a line too
// short, gives false.
bool processGone(pid_t pid) {
    // The state follows the command's name, which is in parentheses and may
    // hold anything, blanks and parentheses among it.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}
