#include "link/portnames.h"

#include <cstdio>
#include <system_error>

namespace qan {

void addstablenames(std::vector<PortName>& ports, const std::filesystem::path& folder) {
    std::vector<PortName> stable;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        for (const PortName& port : ports) {
            std::error_code unrelated;  // a dangling link, a device gone meanwhile
            if (!std::filesystem::equivalent(entry->path(), port.device, unrelated)) continue;
            stable.push_back({entry->path().string(), port.description, {}});
            break;
        }
    }
    ports.insert(ports.end(), stable.begin(), stable.end());
}

std::string portentry(const std::string& name, const std::string& description) {
    return description.empty() ? name : name + " - " + description;
}

std::string entrydevice(const std::string& entry) { return entry.substr(0, entry.find(" - ")); }

std::string usbadapter(std::uint16_t vendor, std::uint16_t product, const std::string& serialnumber) {
    char ids[10];
    std::snprintf(ids, sizeof ids, "%04x:%04x", vendor, product);
    return serialnumber.empty() ? ids : ids + (" " + serialnumber);
}

}  // namespace qan
