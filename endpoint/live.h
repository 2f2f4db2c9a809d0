// Serving the live weight through the state record's Endpoint. The settings
// keys in `basic`:
//   liveport     the port number on this PC's loopback addresses; empty (the
//                default) serves nothing
//   liveorigins  the web origins whose pages may read it, separated by
//                spaces; none by default
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qan {

struct State;

// The Settings menu's check item.
inline constexpr const char* livemenuitem = "Serve the live weight on this PC";

// A port number as the setting holds it: 1 to 65535, digits only.
std::optional<std::uint16_t> liveportnumber(const std::string& text);
// At start-up: serves when the setting names a port.
void startlive(State& s);
// The menu's check item: on with the port number last set, or off; in
// memory until saved.
void switchlive(State& s);

}  // namespace qan
