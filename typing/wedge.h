// The printed weight typed into the program the operator works in, through
// the state record's Typer. The settings keys in `basic`:
//   typeweights    "yes" types; anything else does not (the default)
//   typeending     "enter" (the default), "tab" or "none"
//   typeseparator  "." or ","; anything else: the system's
//   typeunit       "yes" adds the unit when it is "kg" or "t"
#pragma once

namespace qan {

struct State;

// The Settings menu's check item.
inline constexpr const char* typingmenuitem = "Type printed weights into the active program";

// The menu's check item: typing on or off, in memory until saved.
void switchtyping(State& s);
// After a Print has written its journal row.
void typeprinted(State& s);

}  // namespace qan
