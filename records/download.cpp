#include "records/download.h"

#include <exception>
#include <filesystem>

#include "app/state.h"
#include "i18n/translate.h"
#include "link/wire.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "records/csv.h"
#include "records/outputfiles.h"
#include "ui/log.h"
#include "ui/window.h"

namespace qan {

namespace {

// The row of a valid memory record, from its first 66 characters.
Row recordrow(std::string_view f) {
    const std::string sign = f[26] == ' ' ? "" : std::string(1, f[26]);
    return splitfields("'" + std::string(f.substr(0, 5)) + " " + std::string(f.substr(6, 10)) + " " +
                       std::string(f.substr(17, 8)) + " " + sign + plaindecimal(f.substr(27, 6)) + " " +
                       std::string(f.substr(34, 2)) + " " + plaindecimal(f.substr(38, 5)) + " " +
                       std::string(f.substr(44, 5)) + " '" + std::string(f.substr(50, 16)));
}

// Writes every collected row into a new file named by the local time and
// `tail`; returns its name.
std::string writerows(State& s, const std::string& tail) {
    const std::string stamp = formattime(s.clock->localtime(), "%Y-%m-%d-%H-%M-%S");
    const std::string name = utf8text(writenewfile(s.settings.get("folder"), stamp, tail, csvtext(s.received_dataset)));
    if (s.filewritten) s.filewritten(name);
    return name;
}

void fileerror(State& s, const std::exception& error) {
    log(s, translate("File-Error"));
    debug("File-Error");
    debug(error.what());
}

void backtoshow(State& s) {
    s.trials = 0;
    s.waitforok = 0;
    s.activetimeout = comtimeout;
    s.newmode = "show";
    s.mode = "show";
}

void downloadend(State& s, std::string& receivestring) {
    s.received_ok = false;
    debug("Scale says OK: Finished");
    // A record in the frame that ends the download is dropped with it.
    if (ismemoryrecord(receivestring)) ++s.received_lost;
    enablebuttons(s);
    backtoshow(s);
    log(s, translate("switch to ") + "show" + translate("-mode"));
    receivestring.clear();
    if (s.received_dataset.empty()) {
        log(s, translate("no data received"));
        debug("no data received");
        return;
    }
    log(s, std::to_string(s.received_dataset.size()) + " " + translate("dataset(s) received") + ", + " +
               std::to_string(s.received_trash.size()) + " " + translate("trash") + " ");
    try {
        const std::string name = writerows(s, ".csv");
        s.received_dataset.clear();
        s.received_trash.clear();
        log(s, translate("data saved in") + " " + name);
        debug("data saved in " + name);
    } catch (const std::exception& error) {
        fileerror(s, error);
    }
}

void scaleerror(State& s, std::string& receivestring) {
    log(s, translate("Scale-Error:") + " " + receivestring);
    enablebuttons(s);
    backtoshow(s);
    receivestring.clear();
}

void memoryrecord(State& s, std::string& receivestring) {
    if (receivestring.ends_with("OK")) {
        s.received_ok = true;
        debug("received OK directly after data-string");
    }
    if (receivestring[4] < '0' || receivestring[4] > '9') {
        log(s, translate("receive-string not valid"));
        debug("receive-string not valid");
        s.received_trash.push_back(receivestring);
    } else {
        debug("receivestring OK");
        s.received_dataset.push_back(recordrow(receivestring));
    }
    receivestring.clear();
}

}  // namespace

void readmodehandler(State& s, std::string& receivestring) {
    s.window->settext("weight", translate("reading"));
    s.window->repaint();
    if (receivestring == "OK" || s.received_ok) return downloadend(s, receivestring);
    if (receivestring.size() == 7) return scaleerror(s, receivestring);
    if (receivestring.size() == 66 || receivestring.size() == 68) return memoryrecord(s, receivestring);
    // Anything shorter waits for what follows.
    if (receivestring.size() > 66) {
        ++s.received_lost;
        receivestring.clear();
    }
}

void rescue(State& s) {
    const std::string name = writerows(s, "-rescued.csv");
    s.received_dataset.clear();
    s.received_trash.clear();
    log(s, translate("broken data saved in ") + name);
    debug("broken data saved in " + name);
    s.mode = "show";
}

void rescuedownload(State& s) {
    if (s.mode == "read" && !s.received_dataset.empty()) rescue(s);
}

void rescueorreport(State& s) {
    try {
        rescuedownload(s);
    } catch (const std::exception& error) {
        fileerror(s, error);
    }
}

void silentdownloadend(State& s) {
    if (s.mode != "read" || s.received_dataset.empty()) return;
    if (!s.received_ok) return rescueorreport(s);
    std::string none;
    downloadend(s, none);
}

}  // namespace qan
