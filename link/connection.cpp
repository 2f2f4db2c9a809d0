#include "link/connection.h"

#include "app/state.h"

namespace qan {

// Filled in by the scale-link work.
void connectdisconnect(State&, const std::map<std::string, std::string>&) {}
void switchchannel(State&, const std::string&) {}
void characterreceived(State&) {}
bool receptionerror(State&) { return false; }
bool idlepass(State&) { return false; }

}  // namespace qan
