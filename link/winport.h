// The serial port on the Win32 API: what the program uses on Windows, where
// Qt SerialPort's overlapped reads never complete under Wine.
#pragma once

#include <memory>
#include <string>

#include "core/port.h"

namespace qan {

// A PortMaker for COM ports ("COM3"); opens \\.\COM3.
std::unique_ptr<Port> makewinport(const std::string& name, int baudrate);

// What ends the event wait when a byte arrives on an open Win32 port.
enum class InputWatch {
    none,       // no event loop to wake (or not a Win32 port, or not open)
    commevent,  // WaitCommEvent for a received character
    read,       // a read of one byte kept waiting, for ports whose WaitCommEvent ends without input
};

InputWatch inputwatch(const Port& port);

}  // namespace qan
