#include "endpoint/live.h"

#include <algorithm>

#include "core/state.h"
#include "endpoint/endpoint.h"
#include "i18n/translate.h"
#include "ui/log.h"

namespace qan {

namespace {

// Listens on the number the setting holds now.
void serve(State& s) {
    const std::string number = s.settings.get("liveport");
    s.live.port = 0;
    s.live.cause.clear();
    s.live.detail.clear();
    const std::optional<std::uint16_t> port = liveportnumber(number);
    if (!port) {
        s.live.end = LiveEnd::failed;
        s.live.cause = "the port number is not one from 1 to 65535";
        s.live.detail = number;
    } else if (!s.endpoint) {
        s.live.end = LiveEnd::noendpoint;
        debug("nothing served: this run has no endpoint");
        return;
    } else if (const ListenProblem problem = s.endpoint->listen(*port)) {
        s.live.end = LiveEnd::failed;
        s.live.cause = problem.cause;
        s.live.detail = problem.detail;
    } else {
        s.live.end = LiveEnd::listening;
        s.live.port = *port;
        debug("serving on port " + number);
        log(s, translate("The live weight is served on this PC only:") + " http://localhost:" + number + "/weight");
        return;
    }
    debug("not serving on port " + number + ": " + s.live.cause + (s.live.detail.empty() ? "" : ": " + s.live.detail));
    log(s, translate("The live weight cannot be served on port") + " " + number + ": " + translate(s.live.cause) +
               (s.live.detail.empty() ? "" : " (" + s.live.detail + ")"));
}

}  // namespace

std::optional<std::uint16_t> liveportnumber(const std::string& text) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const unsigned long number = std::stoul(text);
    if (number == 0 || number > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(number);
}

void startlive(State& s) {
    s.live.number = s.settings.get("liveport");
    if (!s.live.number.empty()) serve(s);
}

void switchlive(State& s) {
    if (!s.settings.get("liveport").empty()) {
        s.settings["liveport"] = "";
        if (s.endpoint) s.endpoint->close();
        s.live.end = LiveEnd::off;
        s.live.port = 0;
        debug("serving off");
        log(s, translate("The live weight is no longer served"));
        return;
    }
    // The window offers the item only when the settings file names a port.
    if (s.live.number.empty()) {
        debug("nothing served: no port number is set");
        return;
    }
    s.settings["liveport"] = s.live.number;
    serve(s);
}

}  // namespace qan
