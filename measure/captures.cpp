// Reading the capture files in large blocks, one sample at a time, and
// the report's length from its last line.
#include "captures.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "program_folder.h"
#include "utf8_path.h"

namespace {

constexpr size_t kBlock = 1 << 16;

// The report's rows are short; a last line longer than this is no row.
constexpr int64_t kTailBytes = 1 << 16;

bool seekTo(std::FILE* file, int64_t offset) {
#ifdef _WIN32
    return _fseeki64(file, offset, SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

std::string capturePathBeside(const std::string& reportPath, int input) {
    return utf8FromPath(pathFromUtf8(reportPath).parent_path() / pathFromUtf8(captureName(static_cast<uint32_t>(input))));
}

bool rowsFromLastLine(const std::string& reportPath, int64_t& rows) {
    std::error_code failure;
    const auto size = static_cast<int64_t>(std::filesystem::file_size(pathFromUtf8(reportPath), failure));
    if (failure || size < 2) return false;
    std::FILE* file = openFile(reportPath, "rb");
    if (file == nullptr) return false;
    const int64_t start = size > kTailBytes ? size - kTailBytes : 0;
    std::string tail(static_cast<size_t>(size - start), '\0');
    const bool read = seekTo(file, start) && std::fread(tail.data(), 1, tail.size(), file) == tail.size();
    std::fclose(file);
    if (!read || tail.size() < 2 || tail.compare(tail.size() - 2, 2, "\r\n") != 0) return false;
    tail.resize(tail.size() - 2);
    const size_t newline = tail.rfind('\n');
    if (newline == std::string::npos && start > 0) return false;
    const std::string line = newline == std::string::npos ? tail : tail.substr(newline + 1);
    if (line == "Position\tvalues") {
        rows = 0;
        return true;
    }
    int64_t last = 0;
    const std::from_chars_result result = std::from_chars(line.data(), line.data() + line.size(), last);
    if (result.ec != std::errc() || result.ptr == line.data() + line.size() || *result.ptr != '\t' || last < 0 ||
        last >= size / kShortestRow)
        return false;
    rows = last + 1;
    return true;
}

bool openCapture(Capture& capture, const std::string& path, int64_t rows, std::string& why) {
    closeCapture(capture);
    capture.path = path;
    capture.failed = false;
    std::error_code failure;
    const std::filesystem::path native = pathFromUtf8(path);
    const std::filesystem::file_status status = std::filesystem::status(native, failure);
    if (status.type() == std::filesystem::file_type::not_found) {
        why = "is missing";
        return false;
    }
    if (failure) {
        why = "cannot be read: " + failure.message();
        return false;
    }
    if (std::filesystem::is_directory(status)) {
        why = "is a folder";
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        why = "is not a file";
        return false;
    }
    // Opened before its size is weighed: one that cannot be read at all
    // says so, whatever its size.
    clearFileError();
    capture.file = openFile(path, "rb");
    if (capture.file == nullptr) {
        why = "cannot be opened: " + fileErrorText(lastFileError());
        return false;
    }
    const uintmax_t size = std::filesystem::file_size(native, failure);
    if (failure) {
        why = "cannot be read: " + failure.message();
        closeCapture(capture);
        return false;
    }
    // Divided, not multiplied: the rows come from the report.
    int width = 0;
    for (int candidate = 2; candidate <= 4 && rows > 0; ++candidate)
        if (size % static_cast<uintmax_t>(candidate) == 0 &&
            size / static_cast<uintmax_t>(candidate) == static_cast<uintmax_t>(rows))
            width = candidate;
    if (width == 0) {
        why = "holds " + std::to_string(size) + " bytes, not 2, 3 or 4 for each of the report's " +
              std::to_string(rows) + " samples";
        closeCapture(capture);
        return false;
    }
    capture.width = width;
    capture.step = 1.0 / static_cast<double>(int64_t{1} << (8 * (width - 2)));
    capture.block.resize(kBlock - kBlock % 12);  // whole samples of every width
    capture.begin = capture.end = 0;
    return true;
}

bool refillCapture(Capture& capture) {
    // Blocks hold whole samples, so a block ends between two of them unless
    // the file ends in a part of one.
    if (capture.begin != capture.end || capture.file == nullptr) return false;
    clearFileError();
    capture.end = std::fread(capture.block.data(), 1, capture.block.size(), capture.file);
    capture.begin = 0;
    if (capture.end < capture.block.size() && std::ferror(capture.file) != 0 && !capture.failed) {
        capture.failed = true;
        capture.error = lastFileError();
    }
    return capture.end >= static_cast<size_t>(capture.width);
}

std::string captureEndedWhy(const Capture& capture, int64_t row) {
    if (capture.failed) return "cannot be read at sample " + std::to_string(row) + ": " + fileErrorText(capture.error);
    // Its size was the report's when it was opened.
    return "ends at sample " + std::to_string(row) + ", before the report does: it was cut while being read";
}

void closeCapture(Capture& capture) {
    if (capture.file != nullptr) std::fclose(capture.file);
    capture.file = nullptr;
    capture.width = 0;
}
