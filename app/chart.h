// The "Chart and statistics" window's handlers: what the core tells it to
// show, and the operator's choices in it.
#pragma once

#include <optional>
#include <string>

namespace qan {

struct State;
struct Event;

// The menu item: opens the window, or raises it when it is open.
void openchart(State& s);
// Each of the window's events; false for an event that is none of them.
bool chartevent(State& s, const Event& event);
// Once a pass: a new live point asks for a repaint, a journal row written
// makes the statistics of this run or today anew.
void chartpass(State& s);
// The program ends: the window's place is kept as at its close.
void closechart(State& s);

// A place "x,y,w,h" the window can take: whole numbers, a size of at least
// 100 × 100 and at most 10000 × 10000, corners within ±100000.
bool goodplace(const std::string& place);
// Writes `place` as the key chartwindow of the extended section of the
// settings file on disk, the rest of it as it is there, and into the
// extended settings in memory, so a later save keeps it.
void savechartplace(State& s, const std::string& place);

}  // namespace qan
