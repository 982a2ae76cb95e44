// The Windows side of the program's folder: the fixed paths as they stand.
#include "program_folder.h"

std::string platformPath(const std::string& windowsPath) {
    return windowsPath;
}
