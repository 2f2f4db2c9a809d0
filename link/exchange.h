// Commands sent from the buttons, and the acknowledged read and delete exchanges.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/port.h"

namespace qan {

struct State;

void sendcommand(State& s, const Bytes& command);
void sendcontrol(State& s, std::string_view command);

// Button handlers. `values` are the window's input values ("folder").
void readrequest(State& s, const std::map<std::string, std::string>& values);
void deleterequest(State& s);
void tara(State& s);
void null(State& s);

// Called by the frame reader. acknowledgementtest returns true when the
// frame was the acknowledgement.
bool acknowledgementtest(State& s, std::string& receivestring);
void acknowledgementwait(State& s);
void deletecountdown(State& s);
void deletemodehandler(State& s, std::string& receivestring);

}  // namespace qan
