// Printing for the user: the standard handles written directly, a line at a
// time, by the standard streams too once they are routed here.
#include "print.h"

#include <iostream>
#include <streambuf>

#ifdef _WIN32
#include <windows.h>

#include "utf8_path.h"
#else
#include <cerrno>

#include <unistd.h>
#endif

#ifdef _WIN32

namespace {

void writeBytes(HANDLE handle, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const size_t left = text.size() - written;
        const DWORD chunk = left > (1u << 20) ? (1u << 20) : static_cast<DWORD>(left);
        DWORD count = 0;
        if (WriteFile(handle, text.data() + written, chunk, &count, nullptr) == 0 || count == 0) return;
        written += count;
    }
}

// A console takes characters, not bytes: UTF-8 bytes would be read in its
// code page, and even in code page 65001 a character of several bytes may
// be lost. In pieces: a console limits how much one write takes.
void writeCharacters(HANDLE handle, const std::string& text) {
    const std::wstring wide = wideFromUtf8(text);
    size_t written = 0;
    while (written < wide.size()) {
        const size_t left = wide.size() - written;
        const DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
        DWORD count = 0;
        if (WriteConsoleW(handle, wide.data() + written, chunk, &count, nullptr) == 0 || count == 0) return;
        written += count;
    }
}

}  // namespace

void print(Stream stream, const std::string& text) {
    const HANDLE handle = GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) != 0)
        writeCharacters(handle, text);
    else
        writeBytes(handle, text);
}

#else

void print(Stream stream, const std::string& text) {
    const int fd = stream == Stream::output ? 1 : 2;
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        written += static_cast<size_t>(count);
    }
}

#endif

namespace {

// A stream's text, held until a line of it ends or it is flushed, then
// printed at once: nothing of standard error can come out ahead of a line
// of standard output printed before it.
class LineBuffer : public std::streambuf {
public:
    explicit LineBuffer(Stream stream) : stream_(stream) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        held_ += traits_type::to_char_type(c);
        if (traits_type::to_char_type(c) == '\n') sync();
        return c;
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        held_.append(text, static_cast<size_t>(count));
        if (held_.find('\n') != std::string::npos) sync();
        return count;
    }

    // Whole lines only: a line not yet ended waits for its end, so that no
    // line of the other stream lands in the middle of it.
    int sync() override {
        const size_t end = held_.rfind('\n');
        if (end == std::string::npos) return 0;
        print(stream_, held_.substr(0, end + 1));
        held_.erase(0, end + 1);
        return 0;
    }

public:
    // What is left at the end, ended or not.
    void writeOut() {
        print(stream_, held_);
        held_.clear();
    }

private:
    Stream stream_;
    std::string held_;
};

LineBuffer outputBuffer(Stream::output);
LineBuffer errorBuffer(Stream::error);
std::streambuf* previousOutput = nullptr;
std::streambuf* previousError = nullptr;

}  // namespace

void routeStandardStreams() {
    std::cout.flush();
    std::cerr.flush();
    previousOutput = std::cout.rdbuf(&outputBuffer);
    previousError = std::cerr.rdbuf(&errorBuffer);
}

void restoreStandardStreams() {
    if (previousOutput == nullptr) return;
    std::cout.flush();
    std::cerr.flush();
    outputBuffer.writeOut();
    errorBuffer.writeOut();
    std::cout.rdbuf(previousOutput);
    std::cerr.rdbuf(previousError);
    previousOutput = previousError = nullptr;
}
