// The memory download: memory records become rows of the download file.
#pragma once

#include <string>

namespace qan {

struct State;

// The read-mode handler, on the finished frame in `receivestring`.
void readmodehandler(State& s, std::string& receivestring);
// Writes the rows collected so far when the link gives up during a download.
void rescue(State& s);

}  // namespace qan
