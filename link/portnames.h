// The names a port is listed under.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qan {

struct PortName {
    std::string device;
    std::string description;
};

// Adds, for each link in `folder` that leads to a listed device, an entry of
// its own under the link's path. Linux's /dev/serial/by-id links name the
// adapter itself, so a saved one finds it again after a re-plug under
// another kernel name. A missing or unreadable folder adds nothing.
void addstablenames(std::vector<PortName>& ports, const std::filesystem::path& folder);

}  // namespace qan
