// The guided series' questions, its folder and its closing wait. Each answer
// is put through the option it stands for (applyOption), so the guide takes
// exactly what the command line takes and says what is wrong in its words.
#include "guide.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <system_error>

#include "console.h"
#include "device_setting.h"
#include "print.h"
#include "utf8_path.h"

namespace fs = std::filesystem;

namespace {

// A question ends its line unanswered: the answer follows on it, as typed.
// Where the input is not a console the answer is not seen, so it is shown
// there, as a console would have.
bool ask(const std::string& question, std::istream& in, std::string& answer) {
    std::cout << std::flush;
    print(Stream::output, question);
    std::string line;
    if (!std::getline(in, line)) {
        print(Stream::output, "\n");
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    answer = withoutBlanks(line);
    if (!inputIsConsole()) print(Stream::output, answer + "\n");
    return true;
}

// Asks until an answer is taken: one that the option reads and that the
// check then passes. Enter gives byDefault; where that is empty, Enter
// leaves the option as it is. False at the end of the input.
bool askOption(const std::string& question, const std::string& option, const std::string& byDefault,
               Options& options, std::istream& in, const std::function<bool(std::string&)>& check) {
    for (;;) {
        std::string answer;
        if (!ask(question, in, answer)) return false;
        if (answer.empty()) answer = byDefault;
        const Options before = options;
        std::string error;
        if ((answer.empty() || applyOption(option, answer, options, error)) && check(error)) return true;
        options = before;
        std::cout << "  " << error << "\n";
    }
}

}  // namespace

bool startedByDoubleClick(const std::vector<std::string>& arguments) {
    return arguments.empty() && consoleOfItsOwn();
}

Asked askForSeries(Options& options, std::istream& in, std::string& error) {
    const bool askSettings = options.settings.empty();
    const bool askStated = options.stated.empty();
    const auto anything = [](std::string&) { return true; };
    // The stated round trips are held against the rate and the settings
    // once nothing asked later can mend them; with nothing to ask, the
    // command line is refused.
    const auto statedFits = [&](std::string& reason) { return checkStatedOptions(options, reason); };
    const auto rateFits = [&](std::string& reason) { return askSettings || askStated || statedFits(reason); };
    if (options.rateGiven && !rateFits(error)) return Asked::refused;
    const std::string rate = std::to_string(kDefaultRate);
    if (!options.rateGiven &&
        !askOption("The device's sample rate in Hz, as the DAW's audio settings show it [" + rate + "]: ", "--rate",
                   rate, options, in, rateFits))
        return Asked::inputEnded;
    const auto settingsFit = [&](std::string& reason) { return askStated || statedFits(reason); };
    if (askSettings &&
        !askOption("The buffer sizes to measure, with a comma between (64,128,256) [the size the driver is set to "
                   "now]: ",
                   "--settings", "", options, in, settingsFit))
        return Asked::inputEnded;
    const bool several = options.settings.size() > 1;
    if (askStated &&
        !askOption(std::string("The DAW's stated input and output latency") +
                       (several ? " at each, with a comma between," : ",") +
                       " as IN+OUT in samples or ms (288+320, 5.6ms+6.3ms) [none]: ",
                   "--stated", "", options, in, statedFits))
        return Asked::inputEnded;
    const std::string runs = std::to_string(kGuidedRuns);
    if (!options.runsGiven) {
        if (!askOption(std::string("Runs") + (several ? " at each buffer size" : "") + " [" + runs + "]: ", "--runs",
                       runs, options, in, anything))
            return Asked::inputEnded;
    }
    return statedFits(error) ? Asked::answered : Asked::refused;
}

bool askForDevice(const std::string& transcript, std::istream& in, uint32_t& device) {
    const std::vector<std::string> lines = deviceLinesOf(transcript);
    std::vector<std::string> numbers;
    std::cout << "asioloop offers several devices:\n";
    for (const std::string& line : lines) {
        std::cout << "  " << line << "\n";
        if (&line != &lines.front()) numbers.push_back(line.substr(0, line.find('\t')));
    }
    for (;;) {
        std::string answer;
        if (!ask("Which device, by its number in the list: ", in, answer)) return false;
        Options chosen;
        std::string error;
        if (!applyOption("--device", answer, chosen, error)) {
            std::cout << "  " << error << "\n";
        } else if (std::find(numbers.begin(), numbers.end(), std::to_string(chosen.device)) == numbers.end()) {
            std::cout << "  asioloop's list has no device " << chosen.device << "\n";
        } else {
            device = chosen.device;
            return true;
        }
    }
}

namespace {

// The series' folder by the local time, to the minute.
std::string timeName() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    char name[32] = "";
    if (local != nullptr) std::strftime(name, sizeof name, "%Y-%m-%d %H.%M", local);
    return name;
}

// A new folder in asioloop-runs under base: the time's name, or that name
// with " (2)", " (3)" ... where it is taken.
bool makeFolderIn(const fs::path& base, fs::path& folder, std::string& madeParent, std::string& error) {
    const fs::path parent = base / "asioloop-runs";
    std::error_code failure;
    const bool parentThere = fs::is_directory(parent, failure);
    if (!parentThere && !fs::create_directories(parent, failure)) {
        error = "cannot make " + utf8FromPath(parent) + ": " + failure.message();
        return false;
    }
    const std::string name = timeName();
    for (int copy = 1; copy < 1000; ++copy) {
        folder = parent / pathFromUtf8(copy == 1 ? name : name + " (" + std::to_string(copy) + ")");
        if (fs::create_directory(folder, failure)) {
            madeParent = parentThere ? "" : utf8FromPath(parent);
            return true;
        }
        if (failure) break;
    }
    error = "cannot make a folder in " + utf8FromPath(parent) + (failure ? ": " + failure.message() : "");
    if (!parentThere) fs::remove(parent, failure);
    return false;
}

}  // namespace

bool makeGuidedFolder(const std::string& ownFolder, std::string& folder, std::string& madeParent,
                      std::string& error) {
    fs::path made;
    std::string besideError;
    if (makeFolderIn(pathFromUtf8(ownFolder), made, madeParent, besideError)) {
        folder = utf8FromPath(made);
        return true;
    }
    const std::string documents = documentsFolder();
    if (documents.empty()) {
        error = besideError + ", and the user's Documents folder is not known";
        return false;
    }
    if (!makeFolderIn(pathFromUtf8(documents), made, madeParent, error)) {
        error = besideError + "; " + error;
        return false;
    }
    folder = utf8FromPath(made);
    return true;
}

void waitForEnter(std::istream& in) {
    if (in.eof()) return;
    std::cout << "Press Enter to close this window." << std::endl;
    std::string line;
    std::getline(in, line);
}
