// Find scales: selects the link's channels 01 to 28 in turn and listens on
// each for a live frame, then returns to the channel of the selector.
#pragma once

#include <chrono>

namespace qan {

struct State;

// How long a channel is listened to once selected. With the select's three
// sendings (0.2 s and the bytes' line time) a channel without a scale costs
// 1.23 s at 9600 baud, a whole scan with the return to the selector's
// channel at most 35 s.
inline constexpr std::chrono::milliseconds findlisten{1000};

// The menu item: starts a scan when connected and no exchange is pending.
void findscales(State& s);
// One step of a running scan: a channel selected, or at most one frame or
// one silent read listened to. The event loop runs it in place of the reader.
void findscalesstep(State& s);
// Disconnect and Exit: ends a running scan on the selector's channel.
void stopfindscales(State& s);

}  // namespace qan
