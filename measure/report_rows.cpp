// A row of the report, read with std::from_chars and checked.
#include "report_rows.h"

#include <charconv>

namespace {

// Every value, the last one included, must be followed by exactly one tab.
bool readTab(const char*& cursor, const char* end) {
    if (cursor == end || *cursor != '\t') return false;
    ++cursor;
    return true;
}

}  // namespace

bool readRow(const std::string& line, int64_t expectedPosition, std::vector<int16_t>& values, std::string& why) {
    const char* cursor = line.data();
    const char* end = cursor + line.size();
    int64_t position = 0;
    if (!readNumber(cursor, end, position) || !readTab(cursor, end)) {
        why = "the row does not start with its position";
        return false;
    }
    // Rows count from 0 in order, so a dropped or repeated line shows here as a position other
    // than the caller's count.
    if (position != expectedPosition) {
        why = "the row is numbered " + std::to_string(position) + " where " + std::to_string(expectedPosition) +
              " belongs";
        return false;
    }
    for (size_t k = 0; k < values.size(); ++k) {
        // A row that stops early is reported apart from one whose value is malformed.
        if (cursor == end) {
            why = "the row has " + std::to_string(k) + " values for " + std::to_string(values.size()) + " columns";
            return false;
        }
        // Parsing into int16_t makes from_chars refuse values outside -32768 to 32767, such as
        // 40000.
        if (!readNumber(cursor, end, values[k]) || !readTab(cursor, end)) {
            why = "value " + std::to_string(k) + " is not a 16-bit integer followed by a tab";
            return false;
        }
    }
    // The final tab was consumed above, so any text left means an extra column.
    if (cursor != end) {
        why = "the row has more values than the " + std::to_string(values.size()) + " columns";
        return false;
    }
    return true;
}
