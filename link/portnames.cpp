#include "link/portnames.h"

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
            stable.push_back({entry->path().string(), port.description});
            break;
        }
    }
    ports.insert(ports.end(), stable.begin(), stable.end());
}

}  // namespace qan
