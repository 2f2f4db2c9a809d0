// The real serial port, on Qt SerialPort.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/port.h"
#include "link/portnames.h"

namespace qan {

// The ports the system has now, each with its adapter, sorted by device name.
std::vector<PortName> listportnames();
// Their entries for the drop-down (portentry).
std::vector<std::string> listports();

// A PortMaker for real ports (on Windows the Win32 port of link/winport.h).
std::unique_ptr<Port> makeqtport(const std::string& name, int baudrate);

}  // namespace qan
