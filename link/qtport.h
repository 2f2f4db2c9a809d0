// The real serial port, on Qt SerialPort.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/port.h"

namespace qan {

// The port entries, sorted by device name.
std::vector<std::string> listports();
// One entry: device name, " - ", description; the name alone when the
// system gives no description.
std::string portentry(const std::string& name, const std::string& description);

// A PortMaker for real ports (on Windows the Win32 port of link/winport.h).
std::unique_ptr<Port> makeqtport(const std::string& name, int baudrate);

}  // namespace qan
