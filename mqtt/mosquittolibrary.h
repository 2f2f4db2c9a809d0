// libmosquitto's calls as the publisher makes them. On Linux the library is
// opened at the first connect, so that a run that publishes nothing does not
// load it, and OpenSSL with it (some 24,000 relocations and 1.7 MiB at every
// start); within namespace qan these pointers stand for the library's
// functions of the same names. The Windows build links it statically and
// calls it directly.
#pragma once

#include <mosquitto.h>

#include <optional>
#include <string>

// clang-format off
#define QAN_MOSQUITTO_CALLS(X)                                                                             \
    X(lib_init) X(lib_cleanup) X(new) X(destroy) X(connect_async) X(disconnect) X(publish) X(socket)       \
    X(want_write) X(loop_read) X(loop_write) X(loop_misc) X(will_set) X(username_pw_set) X(tls_set)        \
    X(tls_opts_set) X(int_option) X(void_option) X(strerror) X(connack_string) X(connect_callback_set)     \
    X(disconnect_callback_set) X(publish_callback_set) X(log_callback_set)
// clang-format on

namespace qan {

#ifndef _WIN32
#define QAN_MOSQUITTO_POINTER(name) extern decltype(&::mosquitto_##name) mosquitto_##name;
QAN_MOSQUITTO_CALLS(QAN_MOSQUITTO_POINTER)
#undef QAN_MOSQUITTO_POINTER
#endif

// Opens the library, once; the reason when it cannot be.
std::optional<std::string> loadmosquitto();

}  // namespace qan
