// What the test programs share, built once as the static library
// asioloop_test_support (tests/support) that each of them links: a private
// temporary folder that is also the program's c:\temp, the console captured,
// and files read back as bytes (here); child processes run with a given
// environment and input, bounded in time (process.h); and a Windows build's
// view of paths and of its c:\temp under Wine (wine.h).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

// A fresh folder under the system's temporary folder, removed with all it
// holds at the end; while it lives, ASIOLOOP_TEMP_DIR names it, so the
// program in this process uses it as its c:\temp.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path file(const std::string& name) const { return std::filesystem::path(path_) / name; }
    const std::string& path() const { return path_; }
    // Writes a file of the folder and returns its path.
    std::string write(const std::string& name, const std::string& text) const;

private:
    std::string path_;
};

// Everything written to std::cout while it lives.
class CapturedConsole {
public:
    CapturedConsole() : previous_(std::cout.rdbuf(text_.rdbuf())) {}
    ~CapturedConsole() { std::cout.rdbuf(previous_); }
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* previous_;
};

std::string readFileBytes(const std::filesystem::path& path);

// The text's lines without their ends, a CR before an LF taken off too.
std::vector<std::string> splitLines(const std::string& text);

// Polls the condition every 10 ms until it holds (true) or the seconds of the
// clock have passed (false): for what a test can see only by looking.
bool waitFor(const std::function<bool()>& condition, int seconds);
