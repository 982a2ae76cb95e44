// The guided series, for a user who double-clicked the runner or gave
// --guided: the questions that stand for the options not given, one a line,
// each answer held to its option's own rules; the device, where asioloop
// offers several, asked once from its list; a folder the user can write to
// and find again; and a window that stays open until Enter.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "options.h"

// The runs at each setting when the guide asks and Enter is the answer.
constexpr uint32_t kGuidedRuns = 3;

// How the guide's questions ended.
enum class Asked {
    answered,
    inputEnded,  // the input ended before the last answer: nothing is to run
    refused,     // the options given cannot go together, whatever the answers
};

// Whether the runner is started as a double-click starts it: with no
// arguments, in a console no other program shares (Windows only).
bool startedByDoubleClick(const std::vector<std::string>& arguments);

// Asks, in order, for the rate, the buffer sizes, the stated round trip at
// each and the runs at each, leaving out those the options give. A bad
// answer is asked again under what is wrong with it, in the words the
// command line would use. refused carries such words in error.
Asked askForSeries(Options& options, std::istream& in, std::string& error);

// Shows the devices asioloop listed in its transcript and asks which; false
// where the input ended first.
bool askForDevice(const std::string& transcript, std::istream& in, uint32_t& device);

// Makes a new folder for the series, named by the local time
// ("2026-12-13 18.05", " (2)" after a name taken), in asioloop-runs beside
// the runner where that can be written, else under the user's Documents.
// Gives its path, and in madeParent the asioloop-runs it made, if it made
// one; false with the reason where neither place can be written.
bool makeGuidedFolder(const std::string& ownFolder, std::string& folder, std::string& madeParent,
                      std::string& error);

// Keeps the window open: says so, and waits for a line or the end of input.
// Nothing where the input has ended already.
void waitForEnter(std::istream& in);

// The platform's side.
bool consoleOfItsOwn();        // no other process shares our console
bool inputIsConsole();         // else answers are shown after their questions
std::string documentsFolder(); // the user's Documents, or "" where none is known
