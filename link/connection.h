// The serial connection: connect and disconnect, the link's channel, and the
// supervision of the line while the frame reader runs.
#pragma once

#include <map>
#include <string>

namespace qan {

struct State;

// The Connect button, or the start-up connect when quickstart is set.
// `values` are the window's input values ("comport", "-channel-"); `pressed`
// is the button's label when it was pressed (empty: act on the state).
void connectdisconnect(State& s, const std::map<std::string, std::string>& values, const std::string& pressed = {});
// Closes the port and lets go of the port object, which holds its lock.
void releaseport(State& s);
// A retry of a switch that failed is not logged again.
void switchchannel(State& s, const std::string& newchannel, bool retry = false);

// Supervision, called by the frame reader.
void characterreceived(State& s);
// Returns true when the reader has to stop (the link gave up).
bool receptionerror(State& s);
// Returns true when the reader has to stop (idle timeout).
bool idlepass(State& s);

}  // namespace qan
