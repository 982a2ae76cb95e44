// The driver's settings panel as a test or a runner drives it: a text file
// of the user's choices, one line a showing of the panel, each `BUFFER` or
// `RATE/BUFFER` (128, 44100/256). Each showing takes the file's first line
// and writes the rest back, so programs run one after another, with no pause
// between them, each take their own line.
#pragma once

#include <cstdint>
#include <string>

namespace asiosim {

// What the user chose at one showing; `given` false when nothing changed.
// A rate of 0 keeps the device's rate.
struct PanelChoice {
    bool given = false;
    uint32_t sampleRate = 0;
    uint32_t bufferSamples = 0;
};

// One line, its line end already taken off, read as the runner's --settings
// reads a setting (blanks around either number allowed). A line of nothing
// but blanks is no choice. False, with `error` saying why, for a malformed
// line or a number past the limits of common/device_setting.h.
bool parsePanelLine(const std::string& line, PanelChoice& choice, std::string& error);

// Takes the first line of the file (a CR before its LF and a UTF-8 byte
// order mark at its start dropped) and writes the rest back whole. A file
// with no line left gives `taken` false. False, with `error` saying why, when
// the file cannot be opened, read or written back: a panel file that is
// named must exist, so that a mistyped name cannot pass unnoticed.
bool takeFirstLine(const std::string& path, bool& taken, std::string& line, std::string& error);

}  // namespace asiosim
