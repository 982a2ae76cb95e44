// The split of a command line into options and positional arguments.
#include "command_line.h"

#include <algorithm>

CommandLine splitCommandLine(const std::vector<std::string>& arguments, const std::vector<std::string>& valueOptions,
                             const std::vector<std::string>& flagOptions) {
    CommandLine line;
    bool optionsOver = false;
    for (size_t k = 0; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        // Anything after "--", and any argument shorter than two characters or not starting with
        // '-', such as a lone "-", is kept as positional with an empty name.
        if (optionsOver || argument.size() < 2 || argument[0] != '-') {
            line.arguments.push_back({"", argument});
            continue;
        }
        if (argument == "--") {
            optionsOver = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            line.help = true;
            continue;
        }
        // Both "--rate 44100" and "--rate=44100".
        const size_t equals = argument.find('=');
        // With no '=', equals is npos and the whole argument becomes the name: "--rate=44100" and
        // "--rate" both give "--rate".
        Argument option{argument.substr(0, equals), ""};
        // Flags are looked up first, so a name listed in both lists is treated as a flag.
        if (std::find(flagOptions.begin(), flagOptions.end(), option.name) != flagOptions.end()) {
            if (equals != std::string::npos) {
                // Returning here keeps the arguments split so far, so the caller can read them
                // before reporting this error.
                line.error = option.name + " takes no value";
                return line;
            }
            line.arguments.push_back(option);
            continue;
        }
        if (std::find(valueOptions.begin(), valueOptions.end(), option.name) == valueOptions.end()) {
            line.error = "unknown option " + option.name;
            return line;
        }
        if (equals != std::string::npos) {
            option.value = argument.substr(equals + 1);
        } else if (k + 1 < arguments.size()) {
            // The next argument is taken as the value whatever it looks like, and k moves past it
            // so it is not split again.
            option.value = arguments[++k];
        } else {
            line.error = option.name + " needs a value";
            return line;
        }
        line.arguments.push_back(option);
    }
    return line;
}

bool readRate(const std::string& text, uint32_t& rate, std::string& error) {
    if (readWhole<uint32_t>(text, kLowestRate, kHighestRate, rate)) return true;
    // On failure, the message quotes the rejected text as it was given.
    error = "--rate takes the device's sample rate in Hz (hertz), a whole number from " +
            std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) +
            ", such as 48000 for 48 kHz; not '" + text + "'";
    return false;
}
