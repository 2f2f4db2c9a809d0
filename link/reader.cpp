#include "link/reader.h"

#include "app/state.h"

namespace qan {

// Filled in by the scale-link work.
void readData(State&) {}

}  // namespace qan
