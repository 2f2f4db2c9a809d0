// The memory download: memory records become rows of the download file.
#pragma once

#include <string>

namespace qan {

struct State;

// The read-mode handler, on the finished frame in `receivestring`.
void readmodehandler(State& s, std::string& receivestring);
// A frame in show mode after a download's end, before the scale is back at
// its live frames: anything but a live frame is a record sent too late, told
// and counted as lost, and consumed (true).
bool lateframe(State& s, std::string& frame);
// Writes the rows collected so far into the rescue file and returns to show
// mode; a failed write throws and leaves the rows.
void rescue(State& s);
// A download that is cut off with rows collected gets them rescued; a failed
// write throws. A delete cut off so gets its row.
void rescuedownload(State& s);
// The same for the interruptions that go on whatever happens (disconnect,
// exit, the reader's failure path): a failed write is logged as a file error.
void rescueorreport(State& s);
// The line fell silent during a download with rows collected: when its last
// record had come the download ends as if the scale's closing frame had come,
// else the rows are rescued.
void silentdownloadend(State& s);

}  // namespace qan
