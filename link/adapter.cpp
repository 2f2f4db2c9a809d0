#include "link/adapter.h"

#include <vector>

#include "core/state.h"
#include "ui/log.h"

namespace qan {

void setport(State& s, const std::string& entry) {
    if (entrydevice(entry) != entrydevice(s.settings.get("comport"))) s.settings.erase(adapterkey);
    s.settings["comport"] = entry;
}

void noteadapter(State& s) {
    if (!s.listportnames) return;
    const std::string device = entrydevice(s.settings.get("comport"));
    for (const PortName& port : s.listportnames()) {
        if (port.device != device) continue;
        if (port.adapter.empty())
            s.settings.erase(adapterkey);
        else
            s.settings[adapterkey] = port.adapter;
        return;
    }
}

std::optional<PortName> sameadapter(const State& s, const std::string& missing) {
    const std::string adapter = s.settings.get(adapterkey);
    if (adapter.empty() || !s.listportnames) return std::nullopt;
    std::vector<PortName> same;
    for (const PortName& port : s.listportnames())
        if (port.adapter == adapter && port.device != missing) same.push_back(port);
    if (same.size() == 1) return same.front();
    debug("adapter " + adapter + ": " + std::to_string(same.size()) + " other ports have it");
    return std::nullopt;
}

}  // namespace qan
