// Publishing to the site's broker through the state record's Publisher:
// every journal row, download and delete at QoS 1 through the outbox, the
// live weight at QoS 0, the scale's status retained. The settings keys in
// `basic`:
//   mqtthost     the broker's host; empty (the default) publishes nothing
//   mqttport     its port; empty: 8883 with TLS, 1883 without
//   mqttprefix   of every topic; empty: "qan/" and this PC's name
//   mqtttls      "0" for none; on by default for any host but this PC's
//   mqttca       the CA file that signed the broker's certificate; empty:
//                the system's trusted ones
//   mqttcert, mqttkey  this PC's certificate and key, both or neither
//   mqttuser     the user; its password is never in the settings file
//   mqttoutbox   messages waiting at most (default 100000)
//   mqttdiscovery  "1": each scale announced to Home Assistant
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qan {

struct State;

// The Settings menu's check item.
inline constexpr const char* brokermenuitem = "Publish to the site's broker";
// The Settings menu's item for the user's password.
inline constexpr const char* passwordmenuitem = "Broker password...";

// At start-up: loads the outbox and connects when the settings name a host.
void startbroker(State& s);
// The menu's check item: on with the host last set, or off; in memory
// until saved.
void switchbroker(State& s);
// The menu item: the window's dialog for the password of the user the
// settings name.
void askbrokerpassword(State& s);
// The password typed there: stored where `--set-password mqtt` stores it
// and, while publishing, taken into a new connection at once. The log says
// whether it was stored, and why not; never the password.
void storebrokerpassword(State& s, const std::string& password);
// A pass of the loop: a try that is due, a held-back weight.
void brokerpass(State& s);
// At the end of the program: "offline", then a goodbye.
void stopbroker(State& s);

// Queues a QoS 1 message of `kind` for the scale shown, its payload made
// with its id, before the row it tells of is written; the id, or nothing
// when publishing is off or the outbox cannot take it (the log says why).
std::optional<std::string> queuebroker(State& s, std::string_view kind,
                                       const std::function<std::string(const std::string& id)>& payload);
// The row the message `id` told of was not written after all.
void voidbroker(State& s, const std::string& id);
// Hands over what waits, once the rows are written.
void sendwaiting(State& s);

}  // namespace qan
