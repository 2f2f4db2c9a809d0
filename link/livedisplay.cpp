#include "link/livedisplay.h"

#include "app/state.h"

namespace qan {

// Filled in by the scale-link work.
void livedisplay(State&, std::string&) {}

}  // namespace qan
