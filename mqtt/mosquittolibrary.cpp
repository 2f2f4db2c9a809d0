#include "mqtt/mosquittolibrary.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace qan {

#ifdef _WIN32

std::optional<std::string> loadmosquitto() { return std::nullopt; }

#else

#define QAN_MOSQUITTO_POINTER(name) decltype(&::mosquitto_##name) mosquitto_##name = nullptr;
QAN_MOSQUITTO_CALLS(QAN_MOSQUITTO_POINTER)
#undef QAN_MOSQUITTO_POINTER

std::optional<std::string> loadmosquitto() {
    static const std::optional<std::string> failure = []() -> std::optional<std::string> {
        void* library = dlopen("libmosquitto.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* error = dlerror();
            return error ? error : "libmosquitto.so.1 cannot be opened";
        }
        std::optional<std::string> missing;
#define QAN_MOSQUITTO_BIND(name)                                                                            \
    mosquitto_##name = reinterpret_cast<decltype(mosquitto_##name)>(dlsym(library, "mosquitto_" #name)); \
    if (!mosquitto_##name && !missing) missing = "libmosquitto.so.1 has no mosquitto_" #name;
        QAN_MOSQUITTO_CALLS(QAN_MOSQUITTO_BIND)
#undef QAN_MOSQUITTO_BIND
        return missing;
    }();
    return failure;
}

#endif

}  // namespace qan
