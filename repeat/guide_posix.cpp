// The POSIX side of the guided series: a terminal is never the runner's
// alone as a double-click's console is, so only --guided guides; Documents
// is $XDG_DOCUMENTS_DIR, else $HOME/Documents.
#include "guide.h"

#include <cstdlib>

#include <unistd.h>

bool consoleOfItsOwn() {
    return false;
}

bool inputIsConsole() {
    return isatty(0) == 1;
}

std::string documentsFolder() {
    const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
    if (documents != nullptr && *documents != '\0') return documents;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::string(home) + "/Documents";
    return "";
}
