// Wildcards in the paths given on a command line. A Windows program gets
// them as typed, since no shell expands them there, and expands them itself,
// as Windows' own programs do: "*" and "?" in a path's last part, the files
// that match in their names' order. Elsewhere the shell has expanded them,
// and a name may hold them: paths are taken as they are.
#pragma once

#include <string>
#include <vector>

// The paths with every pattern replaced by the files it matches. Fails, with
// the reason in error, for a pattern that matches no file.
bool expandWildcards(const std::vector<std::string>& paths, std::vector<std::string>& expanded, std::string& error);
