// What the platform provides the runner: the program started as a child
// whose console is a pair of pipes, a time limit on it, CTRL+C counted
// rather than obeyed, and the runner's own folder.
#pragma once

#include <cstdint>
#include <string>

#ifndef _WIN32
#include <sys/types.h>
#endif

// How a child ended.
struct ChildEnd {
    bool exited = false;  // by itself, with a status; otherwise by a signal
    int status = 0;       // the exit status, or the signal
    bool stopped = false; // ended by us: its time passed, or CTRL+C came twice
    bool unknown = false; // it has ended, but how was lost (another waited for it)
};

// A running child. The fields are the platform's own ids: a process id and
// file descriptors on POSIX, handles on Windows; -1 when there is none.
struct Child {
    intptr_t process = -1;
    intptr_t input = -1;   // our end of its standard input
    intptr_t output = -1;  // our end of its standard output
    intptr_t job = -1;     // Windows: the job it and what it starts are in
    int64_t deadline = 0;  // when it must have ended, in steady-clock milliseconds; 0: never
    bool ended = false;    // seen to end; end says how
    ChildEnd end;
};

// How long the output is read on once the child has ended. A process it left
// behind may hold the pipe open for as long as it lives: what the child
// wrote is in the pipe already, and this bounds the rest.
constexpr int kDrainMilliseconds = 1000;

// How long a child that is to be ended has, after its CTRL+C, before it is
// ended for good. asioloop, told at the close of its console, takes up to 4 s
// to stop and release the device; a driver may need that too.
constexpr int kGraceMilliseconds = 5000;

// Makes the process state the runner relies on whatever its parent left it:
// standard handles that are closed, signals that are ignored or blocked.
// First thing, before any file or pipe is opened.
void settleInheritedState();

// Starts the program with no arguments, our environment, its standard input
// and output on pipes and its standard error on ours. It may run for
// limitMilliseconds from now (0: without a limit).
bool startChild(const std::string& program, int64_t limitMilliseconds, Child& child, std::string& error);

// Waits for output or for the child's end, whichever comes first, and adds
// the output to text. Once the child has ended, reads only what is left in
// the pipe, for at most kDrainMilliseconds, and closes it. False once the
// output is over, or once the child is to be ended (mustEnd).
bool readFromChild(Child& child, std::string& text);

// Writes the text to the child's input. False if it cannot be delivered (a
// child that has ended).
bool writeToChild(Child& child, const std::string& text);

// Closes the child's input: its next read sees the end.
void closeChildInput(Child& child);

// Whether the child is to be ended rather than waited for: its deadline has
// passed, CTRL+C has come twice, or the runner was told to end.
bool mustEnd(const Child& child);

// Closes what is left of the child's pipes and waits for it to end, unless
// it has been seen to end, and says how it ended. A child that must end,
// or becomes so, is ended with what it started and nothing else: CTRL+C
// first (CTRL+BREAK on Windows), then, after kGraceMilliseconds at most,
// for good (end.stopped).
ChildEnd waitForChild(Child& child);

// How the runner itself was told to end, where it was: SIGTERM (a service
// stopped, kill), SIGHUP (its terminal closed), or on Windows its console
// closed. The child that runs is then ended at once, as a second CTRL+C ends
// it.
enum class EndRequest { none, terminate, hangUp, consoleClosed };

// From now on CTRL+C only counts, unless whoever started us told us to
// ignore it; the user's CTRL+C is passed on to the child, which is started
// apart from us and would not see it. A request to end is noted too, unless
// it is ignored (nohup): on Windows, once the console closes the child's
// job is ended there and then, and the runner has a few seconds to finish.
void noteInterrupts();
bool interrupted();
int interruptCount();
EndRequest endRequested();

// The folder of the runner's own executable, with a final separator; the
// current folder if it cannot be found. invokedAs is the name it was started
// by (argv[0]), which only POSIX needs.
std::string ownFolder(const std::string& invokedAs);

// The file name of asioloop's executable on this platform.
extern const char kAsioloopExecutable[];

#ifndef _WIN32
// The call that collects a child's end once it has been seen to end:
// waitpid. A test puts in one that finds no child, as happens when
// something else has waited for it.
extern pid_t (*collectChild)(pid_t, int*, int);
#endif
