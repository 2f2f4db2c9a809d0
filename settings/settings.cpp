#include "settings/settings.h"

#include "app/state.h"

namespace qan {

// Filled in by the settings work.
void loadsettings(State&) {}
void savesettings(State&) {}
void changeunit(State&) {}
void changelanguage(State&, const std::string&) {}

}  // namespace qan
