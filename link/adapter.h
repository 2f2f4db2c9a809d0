// The USB adapter behind the saved port: kept beside the port in the
// settings, so that the same adapter is found again when it comes back
// under another name (another COM number, another /dev/ttyUSBn).
#pragma once

#include <optional>
#include <string>

#include "link/portnames.h"

namespace qan {

struct State;

// The settings key of the saved port's adapter.
inline constexpr const char* adapterkey = "adapter";

// Makes `entry` the saved port. The adapter kept belongs to the port it
// was seen on: another port name lets go of it.
void setport(State& s, const std::string& entry);
// Before the settings are saved: the adapter the port list gives for the
// saved port, none when the list says it has none. A port not listed now
// (unplugged) keeps the one it had.
void noteadapter(State& s);
// The one listed port, other than `missing`, with the saved port's adapter;
// none when there are none or several.
std::optional<PortName> sameadapter(const State& s, const std::string& missing);

}  // namespace qan
