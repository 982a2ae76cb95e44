// The report's lines as the reader hands them out: the same lines, numbers
// and endings wherever the file's blocks happen to cut them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "report_rows.h"
#include "test_support.h"

namespace {

// What one call of the reader left behind: its result, and the line text and line number it held
// just after that call.
struct Line {
    LineReader::Result result;
    std::string text;
    int64_t number;
};

// Every line of the file at `path`, read in blocks of `blockSize` bytes.
std::vector<Line> linesOf(const std::string& path, size_t blockSize) {
    // The block is sized before the file is opened. A file that fails to open gives an empty list,
    // not a failed entry.
    LineReader reader;
    reader.block.resize(blockSize);
    reader.file = std::fopen(path.c_str(), "rb");
    std::vector<Line> lines;
    if (reader.file == nullptr) return lines;
    for (;;) {
        const LineReader::Result result = reader.next();
        lines.push_back(Line{result, reader.line, reader.number});
        // The last entry is always the first result other than gotLine, such as unterminated,
        // atEnd or tooLong; nothing after it is read.
        if (result != LineReader::gotLine) break;
    }
    std::fclose(reader.file);
    return lines;
}

TEST(ReportLines, AreTheSameWhereverABlockEnds) {
    TempFolder folder;
    // The expected lines show that trailing tabs stay in the text and an empty CR LF line still
    // counts. The line ended by a bare LF comes back as unterminated, numbered 6, so the "cut"
    // appended after it is never returned.
    const std::string text = "Max Abs 5(sample 0)\t\r\nPosition\tvalues\r\n0\t5\t\r\n\r\n1\t-3\t\r\nno end\n";
    const std::vector<Line> expected = {
        {LineReader::gotLine, "Max Abs 5(sample 0)\t", 1}, {LineReader::gotLine, "Position\tvalues", 2},
        {LineReader::gotLine, "0\t5\t", 3},                {LineReader::gotLine, "", 4},
        {LineReader::gotLine, "1\t-3\t", 5},               {LineReader::unterminated, "no end", 6},
    };
    const std::string cut = folder.write("cut.txt", text + "cut");
    const std::string ended = folder.write("ended.txt", text.substr(0, text.size() - 7));
    // Block sizes run from one byte to past the whole file, so a block boundary falls at every
    // offset at least once, including between a CR and its LF.
    for (size_t blockSize = 1; blockSize <= text.size() + 4; ++blockSize) {
        SCOPED_TRACE(blockSize);
        const std::vector<Line> lines = linesOf(cut, blockSize);
        ASSERT_EQ(lines.size(), expected.size());
        for (size_t k = 0; k < lines.size(); ++k) {
            EXPECT_EQ(lines[k].result, expected[k].result) << k;
            EXPECT_EQ(lines[k].text, expected[k].text) << k;
            EXPECT_EQ(lines[k].number, expected[k].number) << k;
        }
        // The last line without its line end: what a block held of it.
        const std::vector<Line> whole = linesOf(ended, blockSize);
        ASSERT_EQ(whole.size(), 6u);
        EXPECT_EQ(whole[4].text, "1\t-3\t");
        EXPECT_EQ(whole[5].result, LineReader::atEnd);
        EXPECT_EQ(whole[5].number, 5);
    }
}

TEST(ReportLines, LongerThanAnyReportsAreRefusedWithWhatWasRead) {
    TempFolder folder;
    // One line of kLongestLine + 1 characters, read with blocks both shorter and longer than it.
    const std::string path = folder.write("long.txt", "ab\r\n" + std::string(kLongestLine + 1, 'x') + "\r\n");
    for (size_t blockSize : {size_t{1000}, size_t{1} << 20}) {
        const std::vector<Line> lines = linesOf(path, blockSize);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].result, LineReader::tooLong);
        EXPECT_EQ(lines[1].number, 2);
        EXPECT_EQ(lines[1].text.substr(0, 3), "xxx");
    }
}

}  // namespace
