// Writing the page and its JSON summary together: both appear, or neither
// is left behind.
#pragma once

#include <string>

// One file written the same way: whole, or nothing left behind.
bool writeOutput(const std::string& path, const std::string& bytes, std::string& error);

bool writeOutputs(const std::string& pagePath, const std::string& page, const std::string& jsonPath,
                  const std::string& json, std::string& error);
