// What the viewer and the runner print for their users. Each line is written
// out as soon as it is whole, so that lines keep their order when standard
// output and standard error go to different places (a pipe and the
// console). On Windows a console is written in UTF-16, so that "±", "−" and
// a folder's accents read right whatever its code page; a pipe or a file
// gets the UTF-8 as it is.
#pragma once

#include <string>

enum class Stream { output, error };

// Writes UTF-8 text to standard output or standard error, now.
void print(Stream stream, const std::string& text);

// From now on std::cout and std::cerr go through print, a line at a time;
// restoreStandardStreams writes out what is left and puts them back, before
// the program ends.
void routeStandardStreams();
void restoreStandardStreams();
