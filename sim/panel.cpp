// The settings panel's file of choices: reading a line, in the grammar and
// limits the runner's --settings takes, and taking it out.
#include "panel.h"

#include <cstdio>

#include "device_setting.h"
#include "paths.h"

namespace asiosim {

// Clears `choice` first, so a blank line, or the empty line a lone "\n" yields, returns true with
// `given` false. A line such as "44100/256" gives rate 44100 and buffer 256.
bool parsePanelLine(const std::string& line, PanelChoice& choice, std::string& error) {
    choice = PanelChoice{};
    const std::string text = withoutBlanks(line);
    if (text.empty()) return true;
    DeviceSetting setting;
    if (!readDeviceSetting(text, setting, error)) return false;
    choice.given = true;
    choice.sampleRate = setting.rate;
    choice.bufferSamples = setting.bufferSamples;
    return true;
}

bool takeFirstLine(const std::string& path, bool& taken, std::string& line, std::string& error) {
    taken = false;
    line.clear();
    std::string text;
    if (!readWholeFile(path, text, error)) return false;
    // The mark is dropped before the empty test, so a file holding only the mark counts as having
    // no line left.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    if (text.empty()) return true;
    const size_t end = text.find('\n');
    line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // With no LF, the whole text is the line and nothing is written back, so the file is left
    // empty.
    const std::string rest = end == std::string::npos ? "" : text.substr(end + 1);
    std::FILE* file = openPath(path, "wb");
    bool written = file != nullptr && std::fwrite(rest.data(), 1, rest.size(), file) == rest.size();
    // The file is closed even after a short write. A failed close also counts as failure, since
    // buffered bytes may only be written then.
    if (file != nullptr) written = std::fclose(file) == 0 && written;
    if (!written) {
        error = "cannot write the rest of the file back";
        return false;
    }
    taken = true;
    return true;
}

}  // namespace asiosim
