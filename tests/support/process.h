// Runs a program as a child process with a given environment and standard
// input, collecting its output, and bounded in time (POSIX: fork and exec).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

struct ProcessResult {
    bool exited = false;      // ended by itself
    int exitStatus = -1;      // when exited
    int signal = 0;           // the signal that ended it, if one did
    bool timedOut = false;    // killed for overrunning its time
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::vector<std::string> argv;
    std::vector<std::string> env;  // NAME=VALUE, added to this process's environment
    std::string input;             // written to standard input
    bool keepInputOpen = false;    // leave standard input open after the input
    int timeoutSeconds = 60;
    // Called in the child between fork and exec, to hand the program some
    // state of its parent's (a signal ignored or blocked, a handle closed):
    // async-signal-safe calls only.
    std::function<void()> inChild;
    // Called now and then while the child runs, with its pid and the output
    // so far; may send it a signal.
    std::function<void(pid_t, const std::string& out)> watch;
};

ProcessResult runProcess(const ProcessOptions& options);

// Whether the process has a handler installed for the signal (Linux /proc).
bool catchesSignal(pid_t pid, int signal);

// Whether the signal has been sent to the process and is still to be taken
// (Linux /proc): it stays so while the process blocks it.
bool signalPending(pid_t pid, int signal);

// Whether the process has ended: it is not there, or only as a zombie.
bool processGone(pid_t pid);
