#include "app/loop.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

#include "app/chart.h"
#include "core/buildinfo.h"
#include "core/state.h"
#include "endpoint/endpoint.h"
#include "endpoint/live.h"
#include "mqtt/publishing.h"
#include "i18n/translate.h"
#include "link/connection.h"
#include "link/exchange.h"
#include "link/findscales.h"
#include "link/reader.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "records/archivecheck.h"
#include "records/download.h"
#include "records/journal.h"
#include "settings/settings.h"
#include "typing/wedge.h"
#include "ui/chartwindow.h"
#include "ui/log.h"
#include "ui/window.h"

namespace qan {

namespace {

using namespace std::chrono_literals;

void validatefolder(State& s, const std::string& folder) {
    debug("Folder pressed");
    std::error_code error;
    if (std::filesystem::is_directory(utf8path(folder), error)) {
        s.window->setbackground("folder", "#FFF");
        s.settings["folder"] = folder;
    } else {
        s.window->setbackground("folder", "#F00");
    }
}

void about(State& s) { s.window->popup(std::string("QAN-Setup-Tool\n") + contactemail); }

// What a pass does with its event: the connect first, then the reader while
// the port is open, then the handler the event names.
void handle(State& s, const Event& event) {
    const std::string& key = event.key;
    const auto& values = event.values;
    if (key == "-connect-" || s.quickstart) connectdisconnect(s, values, event.label);
    // A scan takes what the line brings while it runs.
    if (s.scan.running)
        findscalesstep(s);
    else if (s.isRun)
        readData(s);
    if (key == "-read-") readrequest(s, values);
    if (key == "-del-") deleterequest(s);
    if (key == "-tara-") tara(s);
    if (key == "-null-") null(s);
    if (key == "-print-") {
        debug("Print pressed");
        action_print(s);
    }
    if (key == "-add-") {
        debug("Add pressed");
        action_add(s);
    }
    if (key == "-total-") {
        debug("Total pressed");
        action_total(s);
    }
    if (key == "folder") validatefolder(s, values.count("folder") ? values.at("folder") : "");
    if (key == translate("Save Current Settings as default")) savesettings(s);
    if (key == translate("Change Unit")) changeunit(s);
    if (key == translate("English")) changelanguage(s, "en");
    if (key == translate("German")) changelanguage(s, "de");
    if (key == translate("About...")) about(s);
    if (key == translate("Find scales")) findscales(s);
    if (key == translate(typingmenuitem)) switchtyping(s);
    if (key == translate(livemenuitem)) switchlive(s);
    if (key == translate(brokermenuitem)) switchbroker(s);
    if (key == translate(passwordmenuitem)) askbrokerpassword(s);
    if (key == passwordevent) storebrokerpassword(s, event.secret);
    if (key == translate("Check the archive")) action_checkarchive(s);
    if (key == translate(chartmenuitem)) openchart(s);
    chartevent(s, event);
}

// A failing switch is tried again on every pass; the operator is told once.
void switchifchanged(State& s, const Event& event) {
    const auto channel = event.values.find("-channel-");
    if (!s.isRun || channel == event.values.end() || channel->second == s.settings.get("channel")) {
        s.failingchannel.clear();
        return;
    }
    const bool retry = channel->second == s.failingchannel;
    try {
        switchchannel(s, channel->second, retry);
        s.failingchannel.clear();
    } catch (const std::exception& error) {
        debug(error.what());
        if (retry) return;
        comerror(s, error);
        s.failingchannel = channel->second;
    }
}

}  // namespace

void main(State& s) {
    // The wait is "at most 100 ms": it ends early for unread port input, and
    // for the start-up connect, which would otherwise wait for nothing.
    // A running scan only looks in on the events between its steps.
    const auto wake = [&s] {
        return s.scan.running || s.quickstart || (s.isRun && s.serialport && s.serialport->hasinput());
    };
    startlive(s);
    startbroker(s);
    for (;;) {
        const std::optional<Event> event = s.window->read(100ms, wake);
        const bool exit = !event || event->key == translate("Exit");
        if (exit || event->key == "-connect-") stopfindscales(s);
        // The selector takes effect once the scan has ended.
        if (event && !s.scan.running) switchifchanged(s, *event);
        if (exit) {
            debug("Exit");
            rescueorreport(s);
            stopbroker(s);
            closechart(s);
            s.mode = "exit";
            s.newmode = "exit";
            s.clock->sleep(200ms);
            s.window->close();
            return;
        }
        // Once the window is shown no failure ends the program; handlers
        // report their own, this only keeps an unforeseen one from escaping.
        try {
            handle(s, *event);
        } catch (const std::exception& error) {
            debug(error.what());
        }
        if (s.endpoint) s.endpoint->changed();
        brokerpass(s);
        chartpass(s);
    }
}

}  // namespace qan
