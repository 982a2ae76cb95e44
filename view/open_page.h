// Opening a written page in the user's browser, for the viewer's and the
// runner's --open and the guided series. The browser is started apart and
// not waited for: it may run for as long as the user reads.
#pragma once

#include <string>

// Starts the program that $BROWSER names, given the page's full path, where
// the variable is set; else the platform's own way (Windows: the default
// browser through the shell; elsewhere xdg-open). False, with the reason,
// where nothing could be started. The page's path is UTF-8.
bool openPage(const std::string& path, std::string& error);
