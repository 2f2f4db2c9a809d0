// The settings file and the menu actions that change settings outright.
#pragma once

#include <string>

namespace qan {

struct State;

// Sets settings, extendedsettings, quickstart and the start-up message.
void loadsettings(State& s);
// Logs the outcome; false when the file could not be written.
bool savesettings(State& s);
void changeunit(State& s);
// `language` is "en" or "de".
void changelanguage(State& s, const std::string& language);

}  // namespace qan
