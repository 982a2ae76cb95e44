// asioloop-view: turns asioloop's sample report into a self-contained HTML
// page and a JSON summary of each input's latency. Everything lives in the
// library; this is its entry.
#include <string>
#include <vector>

#include "print.h"
#include "utf8_path.h"
#include "view.h"

#ifdef _WIN32
// The wide entry (linked with -municode): the arguments arrive whole
// whatever the code page, and are UTF-8 from here on, as printed.
int wmain(int argc, wchar_t** argv) {
    routeStandardStreams();
    const int status = runView(utf8Arguments(argc, argv));
    restoreStandardStreams();
    return status;
}
#else
int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    routeStandardStreams();
    const int status = runView(arguments);
    restoreStandardStreams();
    return status;
}
#endif
