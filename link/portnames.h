// The port list's names: stable ones, the drop-down's entries, adapters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/portname.h"

namespace qan {

// Adds, for each link in `folder` that leads to a listed device, an entry of
// its own under the link's path. Linux's /dev/serial/by-id links name the
// adapter itself, so a saved one finds it again after a re-plug under
// another kernel name. A missing or unreadable folder adds nothing. The
// links carry no adapter: the adapter behind a kernel name would otherwise
// be listed twice, and a link's name does not change with the socket.
void addstablenames(std::vector<PortName>& ports, const std::filesystem::path& folder);

// One entry of the port drop-down: device name, " - ", description; the
// name alone when the system gives no description.
std::string portentry(const std::string& name, const std::string& description);

// The device name of an entry, or of a bare name.
std::string entrydevice(const std::string& entry);

// An adapter's identity as the settings file keeps it: vendor and product
// as lsusb shows them, "0403:6001", then the serial number where the
// adapter has one. It stays the same on every USB socket.
std::string usbadapter(std::uint16_t vendor, std::uint16_t product, const std::string& serialnumber);

}  // namespace qan
