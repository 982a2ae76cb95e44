// The split of a command line into options and positional arguments, shared
// by the viewer and the runner so that both read a line the same way:
// "--name=value" and "--name value", "--" ending the options, "--help" and
// "-h". What a value means is for each program to say.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device_setting.h"
#include "whole_number.h"

// An option with its value, or a positional argument.
struct Argument {
    std::string name;   // the option's name, "--rate"; empty for a positional argument
    std::string value;  // the option's value, or the positional argument itself
};

struct CommandLine {
    // The options and positional arguments in their order, up to the first
    // one that could not be split. A program reads them before error, so
    // that the first fault on the line is the one reported.
    std::vector<Argument> arguments;
    bool help = false;  // --help or -h, before "--"
    std::string error;  // an unknown option or a missing value; empty if none
};

// Splits the arguments that follow the program's name. An option is one of
// valueOptions, which take a value, or of flagOptions, which take none and
// come with an empty one; a lone "-" is positional; a value that follows its
// option's name is taken whatever it looks like ("--window -3").
CommandLine splitCommandLine(const std::vector<std::string>& arguments, const std::vector<std::string>& valueOptions,
                             const std::vector<std::string>& flagOptions = {});

// Reads the value of --rate, within kLowestRate and kHighestRate; fails with
// the message that says what it takes.
bool readRate(const std::string& text, uint32_t& rate, std::string& error);
