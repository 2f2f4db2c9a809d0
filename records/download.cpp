#include "records/download.h"

#include "app/state.h"

namespace qan {

// Filled in by the memory-download work.
void readmodehandler(State&, std::string&) {}
void rescue(State&) {}

}  // namespace qan
