#include "link/qtport.h"

namespace qan {

// Filled in by the serial-port work.
std::vector<std::string> listports() { return {}; }
std::unique_ptr<Port> makeqtport(const std::string&, int) { throw PortError("no serial ports yet"); }

}  // namespace qan
