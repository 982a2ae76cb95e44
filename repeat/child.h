// What the platform provides the runner: the program started as a child
// whose console is a pair of pipes, CTRL+C noted rather than obeyed, and the
// runner's own folder.
#pragma once

#include <cstdint>
#include <string>

// How a child ended.
struct ChildEnd {
    bool exited = false;  // by itself, with a status; otherwise by a signal
    int status = 0;       // the exit status, or the signal
};

// A running child. The fields are the platform's own ids: a process id and
// file descriptors on POSIX, handles on Windows; -1 when there is none.
struct Child {
    intptr_t process = -1;
    intptr_t input = -1;   // our end of its standard input
    intptr_t output = -1;  // our end of its standard output
    bool ended = false;    // seen to end; end says how
    ChildEnd end;
};

// How long the output is read on once the child has ended. A process it left
// behind may hold the pipe open for as long as it lives: what the child
// wrote is in the pipe already, and this bounds the rest.
constexpr int kDrainMilliseconds = 1000;

// Starts the program with no arguments, our environment, its standard input
// and output on pipes and its standard error on ours.
bool startChild(const std::string& program, Child& child, std::string& error);

// Waits for output or for the child's end, whichever comes first, and adds
// the output to text. Once the child has ended, reads only what is left in
// the pipe, for at most kDrainMilliseconds, and closes it. False once the
// output is over.
bool readFromChild(Child& child, std::string& text);

// Writes the text to the child's input. False if it cannot be delivered (a
// child that has ended).
bool writeToChild(Child& child, const std::string& text);

// Closes the child's input: its next read sees the end.
void closeChildInput(Child& child);

// Waits for the child to end, unless it has been seen to end, closes what
// is left of its pipes, and says how it ended.
ChildEnd waitForChild(Child& child);

// From now on CTRL+C only sets a flag, unless whoever started us told us to
// ignore it. A child shares the console and takes CTRL+C itself.
void noteInterrupts();
bool interrupted();

// The folder of the runner's own executable, with a final separator; the
// current folder if it cannot be found. invokedAs is the name it was started
// by (argv[0]), which only POSIX needs.
std::string ownFolder(const std::string& invokedAs);

// The file name of asioloop's executable on this platform.
extern const char kAsioloopExecutable[];
