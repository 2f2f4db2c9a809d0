// The serial connection: connect and disconnect, the link's channel, and the
// supervision of the line while the frame reader runs.
#pragma once

#include <map>
#include <string>

#include "core/port.h"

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
// The channel-select bytes, three times, each flushed; the settings and the
// log are left alone.
void sendchannel(State& s, const std::string& channel);

// "COM error" in the log, with the cause in the operator's words when known.
void comerror(State& s, const std::exception& error);

// The window's look of a closed port: the button offers Connect and no
// weight is shown (`display` in its place). Print and Add refuse until the
// next live frame.
void showdisconnected(State& s, const std::string& display = "");
// The same while the port stays open: the line fell silent.
void shownoweight(State& s, const std::string& display = "");

// Supervision, called by the frame reader.
void characterreceived(State& s);
// `cause` is the failed read's error, none for an undecodable byte.
// Returns true when the reader has to stop (the link gave up).
bool receptionerror(State& s, const PortError* cause = nullptr);
// Returns true when the reader has to stop (idle timeout).
bool idlepass(State& s);

}  // namespace qan
