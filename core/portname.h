// The names a port is listed under.
#pragma once

#include <string>

namespace qan {

struct PortName {
    std::string device;
    std::string description;
    // The USB adapter behind the port (see usbadapter); empty for a port
    // that is no USB adapter, or whose system does not tell.
    std::string adapter;
};

}  // namespace qan
