// The program's console as the runner speaks it: its texts, letter for
// letter, read from what it printed, and our answers written after its
// questions as a console shows them.
#include "console.h"

#include "command_line.h"

namespace {

const std::string kDeviceHeader = "ID\tDevice Name";
const std::string kDevicePrompt = "Select device to use: ";
const std::string kSecondsPrompt = "How many seconds to run for? (CTRL+C terminates early)";
const std::string kOpenedCapture = "Opened output file for output channel ";
const std::string kReportIncomplete = "Sample report is incomplete";
const std::string kCaptureIncomplete[] = {"Capture file for input channel ", " is incomplete"};
const std::string kValuesOutOfMemory[] = {"Recorded values for input channel ", ": out of memory"};

// The lines that say something went wrong, as they begin; the format's
// refusal may follow an input's label on the line, and is found anywhere.
struct Trouble {
    const char* text;
    bool anywhere;
};
const Trouble kTroubles[] = {
    {" Could not initialise audio", false},
    {kNoCapture, false},
    {"Could not start playback", false},
    {"Could not stop device", false},
    {"Invalid device selected. Available choices are ", false},
    {"Could not deinitialise ASIO subsystem", false},
    {"Could not reintiialise ASIO subsystem", false},
    {"This app does not support floating point formats", true},
};

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool startsWith(const std::string& text, const std::string& head) {
    return text.rfind(head, 0) == 0;
}

// Gives the program an answer, and writes it into the transcript as a
// console shows it: after the question, ended as the program ends its lines.
void answer(Child& child, Run& run, const std::string& text) {
    writeToChild(child, text + "\n");
    run.transcript += text + (run.transcript.find("\r\n") != std::string::npos ? "\r\n" : "\n");
}

}  // namespace

const char kNoAudio[] = " Could not initialise audio";
const char kNoCapture[] = "Could  not open output file for output channel ";

std::vector<std::string> linesOf(const std::string& transcript) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < transcript.size()) {
        size_t end = transcript.find('\n', start);
        if (end == std::string::npos) end = transcript.size();
        std::string line = transcript.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string lastLineOf(const std::string& transcript) {
    const std::vector<std::string> lines = linesOf(transcript);
    for (size_t k = lines.size(); k > 0; --k)
        if (!lines[k - 1].empty()) return lines[k - 1];
    return "";
}

std::vector<std::string> deviceLinesOf(const std::string& transcript) {
    std::vector<std::string> lines;
    bool inList = false;
    for (const std::string& line : linesOf(transcript)) {
        const size_t tab = line.find('\t');
        if (line == kDeviceHeader) {
            inList = true;
            lines = {line};
        } else if (inList && tab != std::string::npos && tab > 0) {
            lines.push_back(line);
        } else {
            inList = false;
        }
    }
    return lines;
}

std::string deviceListOf(const std::string& transcript) {
    std::string list;
    const std::vector<std::string> lines = deviceLinesOf(transcript);
    for (size_t k = 1; k < lines.size(); ++k) {
        const size_t tab = lines[k].find('\t');
        list += (list.empty() ? "" : ", ") + lines[k].substr(0, tab) + " " + lines[k].substr(tab + 1);
    }
    return list;
}

std::vector<uint32_t> openedCaptures(const std::string& transcript) {
    std::vector<uint32_t> channels;
    for (const std::string& line : linesOf(transcript)) {
        if (line.rfind(kOpenedCapture, 0) != 0) continue;
        uint32_t channel = 0;
        if (readWhole<uint32_t>(line.substr(kOpenedCapture.size()), 0, UINT32_MAX, channel)) channels.push_back(channel);
    }
    return channels;
}

std::vector<std::string> warningsOf(const std::string& transcript) {
    std::vector<std::string> warnings;
    for (const std::string& line : linesOf(transcript)) {
        if (line == kReportIncomplete ||
            (startsWith(line, kCaptureIncomplete[0]) && endsWith(line, kCaptureIncomplete[1])) ||
            (startsWith(line, kValuesOutOfMemory[0]) && endsWith(line, kValuesOutOfMemory[1])))
            warnings.push_back(line);
    }
    return warnings;
}

std::string firstTroubleOf(const std::string& transcript) {
    for (const std::string& line : linesOf(transcript)) {
        for (const Trouble& trouble : kTroubles) {
            const size_t at = line.find(trouble.text);
            if (at == 0 || (trouble.anywhere && at != std::string::npos)) return line.substr(at);
        }
    }
    return "";
}

void converse(Child& child, const Options& options, Run& run) {
    bool deviceAsked = false;
    bool secondsAsked = false;
    while (readFromChild(child, run.transcript)) {
        // A question ends the output until it is answered, so the end of
        // what has come so far shows it whole.
        if (!deviceAsked && endsWith(run.transcript, kDevicePrompt)) {
            deviceAsked = true;
            if (options.hasDevice) {
                answer(child, run, std::to_string(options.device));
            } else {
                // With its input at an end it chooses nothing and stops by
                // itself, before opening any device.
                run.deviceUnanswered = true;
                closeChildInput(child);
            }
        } else if (!secondsAsked && endsWith(run.transcript, kSecondsPrompt)) {
            secondsAsked = true;
            answer(child, run, std::to_string(options.seconds));
            run.secondsAnswered = true;
            closeChildInput(child);
        }
    }
    run.end = waitForChild(child);
}
