#include "link/exchange.h"

#include "app/state.h"

namespace qan {

// Filled in by the command-exchange work.
void sendcommand(State&, const Bytes&) {}
void sendcontrol(State&, std::string_view) {}
void readrequest(State&, const std::map<std::string, std::string>&) {}
void deleterequest(State&) {}
void tara(State&) {}
void null(State&) {}
bool acknowledgementtest(State&, std::string&) { return false; }
void acknowledgementwait(State&) {}
void deletecountdown(State&) {}
void deletemodehandler(State&, std::string&) {}

}  // namespace qan
