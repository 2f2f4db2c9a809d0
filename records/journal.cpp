#include "records/journal.h"

#include "app/state.h"

namespace qan {

// Filled in by the journal work.
void action_print(State&) {}
void action_add(State&) {}
void action_total(State&) {}

}  // namespace qan
