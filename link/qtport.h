// The real serial port, on Qt SerialPort.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/port.h"

namespace qan {

// The port entries: device name, " - ", description; sorted by device name.
std::vector<std::string> listports();

// A PortMaker for real ports (on Windows the Win32 port of link/winport.h).
std::unique_ptr<Port> makeqtport(const std::string& name, int baudrate);

}  // namespace qan
