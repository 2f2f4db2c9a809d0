// The serial connection: connect and disconnect, the link's channel, and the
// supervision of the line while the frame reader runs.
#pragma once

#include <map>
#include <string>

namespace qan {

struct State;

// The Connect button, or the start-up connect when quickstart is set.
// `values` are the window's input values ("comport", "-channel-").
void connectdisconnect(State& s, const std::map<std::string, std::string>& values);
// Closes the port and lets go of the port object, which holds its lock.
void releaseport(State& s);
// A retry of a switch that failed is not logged again.
void switchchannel(State& s, const std::string& newchannel, bool retry = false);
// The channel-select bytes, three times, each flushed; the settings and the
// log are left alone.
void sendchannel(State& s, const std::string& channel);

// Supervision, called by the frame reader.
void characterreceived(State& s);
// Returns true when the reader has to stop (the link gave up).
bool receptionerror(State& s);
// Returns true when the reader has to stop (idle timeout).
bool idlepass(State& s);

}  // namespace qan
