// asioloop-repeat: runs asioloop several times in a row and keeps every
// run's files with a page of them all. Everything lives in the library; this
// is its entry.
#include <string>
#include <vector>

#include "print.h"
#include "repeat.h"
#include "utf8_path.h"

#ifdef _WIN32
// The wide entry (linked with -municode): the arguments arrive whole
// whatever the code page, and are UTF-8 from here on, as printed. The
// runner finds its own folder without argv[0] on Windows.
int wmain(int argc, wchar_t** argv) {
    routeStandardStreams();
    const int status = runRepeat(utf8Arguments(argc, argv), "");
    restoreStandardStreams();
    return status;
}
#else
int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    routeStandardStreams();
    const int status = runRepeat(arguments, argc > 0 ? argv[0] : "");
    restoreStandardStreams();
    return status;
}
#endif
