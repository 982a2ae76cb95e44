// The sample report: tab-separated text with CR LF line ends, formatted into
// a block buffer and written in large pieces. A report that did not reach the
// disk whole says so.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include "channel_stream.h"
#include "platform.h"
#include "results.h"

namespace {

constexpr size_t kBlockSize = 1 << 16;
// The block lives for the whole program: after a run that used up the memory
// the report still has room to be written.
char reportBlock[kBlockSize];

// Collects text and hands it to the file in large blocks.
struct ReportWriter {
    std::FILE* file;
    char* block = reportBlock;
    size_t used = 0;
    bool complete = true;  // every byte so far was accepted

    void flushIfFull(size_t room) {
        if (kBlockSize - used < room) flush();
    }
    void flush() {
        complete &= std::fwrite(block, 1, used, file) == used;
        used = 0;
    }
    void text(const char* s) {
        const size_t length = std::strlen(s);
        flushIfFull(length);
        std::memcpy(block + used, s, length);
        used += length;
    }
    // Numbers go into room the caller has made sure of.
    void number(int64_t n) { used = static_cast<size_t>(std::to_chars(block + used, block + kBlockSize, n).ptr - block); }
    void numberAndTab(int64_t n) {
        number(n);
        block[used++] = '\t';
    }
};

// One input's values, read in runs as the rows go down.
struct Column {
    SampleList::Cursor cursor;
    const int16_t* values = nullptr;
    size_t left = 0;
};

// One column per input record. Their room is made before the run, so a
// report after a run that used up the memory asks for none.
std::vector<Column> reportColumns;

}  // namespace

void prepareSampleReport() {
    size_t inputs = 0;
    for (const ChannelStream* stream : channelStreams) inputs += stream->isInput ? 1 : 0;
    reportColumns.reserve(inputs);
}

void writeSampleReport(uint32_t commonLength, bool inputPresent) {
    std::FILE* file = openFileForWriting(kReportPath);
    if (file == nullptr) return;
    if (!inputPresent) {
        std::fclose(file);
        return;
    }

    std::vector<Column>& columns = reportColumns;
    columns.clear();
    ReportWriter report{file};
    for (const ChannelStream* stream : channelStreams) {
        if (!stream->isInput) continue;
        columns.push_back(Column{SampleList::Cursor(stream->samples)});
        report.flushIfFull(48);  // the longest entry has 39 characters
        report.text("Max Abs ");
        report.number(stream->peakMagnitude);
        report.text("(sample ");
        report.number(stream->peakPosition);
        report.text(")\t");
    }
    report.text("\r\n");
    report.text("Position\tvalues\r\n");

    // A row is at most 11 characters per column and for the position. Rows
    // that fit in a block are made room for whole; a wider row (thousands of
    // inputs) is made room for value by value.
    constexpr size_t kCell = 11;
    const size_t rowRoom = kCell * (columns.size() + 1) + 2;
    const bool wide = rowRoom > kBlockSize;
    for (uint32_t j = 0; j < commonLength; ++j) {
        report.flushIfFull(wide ? kCell : rowRoom);
        report.numberAndTab(j);
        for (Column& column : columns) {
            if (column.left == 0) column.values = column.cursor.run(commonLength - j, column.left);
            --column.left;
            if (wide) report.flushIfFull(kCell);
            report.numberAndTab(*column.values++);
        }
        if (wide) report.flushIfFull(2);
        report.block[report.used++] = '\r';
        report.block[report.used++] = '\n';
    }
    report.flush();
    columns.clear();  // the cursors read records that are released next
    const bool closed = std::fclose(file) == 0;
    if (!closed || !report.complete) std::cout << "Sample report is incomplete" << std::endl;
}
