// asioloop-repeat: runs asioloop several times in a row and keeps every
// run's files with a page of them all. Everything lives in the library; this
// is its entry.
#include <string>
#include <vector>

#include "repeat.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return runRepeat(arguments, argc > 0 ? argv[0] : "");
}
