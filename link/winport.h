// The serial port on the Win32 API: what the program uses on Windows, where
// Qt SerialPort's overlapped reads never complete under Wine.
#pragma once

#include <memory>
#include <string>

#include "link/port.h"

namespace qan {

// A PortMaker for COM ports ("COM3"); opens \\.\COM3.
std::unique_ptr<Port> makewinport(const std::string& name, int baudrate);

}  // namespace qan
