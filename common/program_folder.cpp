// The names of the program's files, the same on every platform.
#include "program_folder.h"

std::string captureName(uint32_t channel) {
    return "ASIO.Channel(Output)." + std::to_string(channel) + ".pcm";
}

std::string capturePath(uint32_t channel) {
    return kProgramFolder + captureName(channel);
}
