// The weighing journal "QAN.csv": print, add and total.
#pragma once

namespace qan {

struct State;

void action_print(State& s);
void action_add(State& s);
void action_total(State& s);

}  // namespace qan
