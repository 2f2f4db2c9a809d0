#include "link/exchange.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "core/state.h"
#include "i18n/translate.h"
#include "link/connection.h"
#include "link/wire.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "records/archive.h"
#include "ui/log.h"
#include "ui/window.h"

namespace qan {

namespace {

using namespace std::chrono_literals;

std::string hextext(const Bytes& bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X", byte);
        text += digits;
    }
    return text;
}

// Starts an acknowledged exchange unless one is still pending; false when the
// sending failed.
bool request(State& s, const Bytes& command, int timeout, const char* mode) {
    if (s.trials != 0) return true;
    s.activetimeout = timeout;
    s.waitforok = 1;
    if (std::string_view(mode) == "read") {
        s.download = Download{};
        s.download.end = ReadEnd::requested;
    } else {
        s.deleted = DeleteEnd::requested;
        s.deletesent = false;
        s.deletelogged = false;
    }
    try {
        s.earlyinput = s.serialport->waiting();
        sendcommand(s, command);
    } catch (const std::exception& error) {
        debug(error.what());
        return false;
    }
    s.trials = 1;
    s.newmode = mode;
    return true;
}

void endexchange(State& s) {
    s.trials = 0;
    s.waitforok = 0;
    s.mode = "show";
    s.newmode = "show";
    enablebuttons(s);
    s.activetimeout = comtimeout;
}

void control(State& s, std::string_view command, const char* failure, const char* disconnected) {
    if (!s.isRun) {
        log(s, translate(disconnected));
        return;
    }
    try {
        sendcontrol(s, command);
    } catch (const std::exception& error) {
        debug(error.what());
        log(s, translate(failure));
    }
}

}  // namespace

void sendcommand(State& s, const Bytes& command) {
    s.lastcommand = command;
    debug("send " + hextext(command));
    s.serialport->write(command);
    if (std::equal(command.begin(), command.end(), deletecommand.begin(), deletecommand.end())) s.deletesent = true;
}

void sendcontrol(State& s, std::string_view command) {
    for (int sending = 0; sending < sendings; ++sending) {
        debug("send " + s.scalenumber + " " + std::string(command));
        s.serialport->write(controlbytes(s.scalenumber, command));
        s.clock->sleep(100ms);
    }
}

// A request that stops at its folder or connection check leaves the buttons
// as they were: nothing is pending, and an open series keeps its Total.
void readrequest(State& s, const std::map<std::string, std::string>& values) {
    debug("Read pressed");
    const auto folder = values.find("folder");
    std::error_code error;
    if (folder == values.end() || !std::filesystem::is_directory(utf8path(folder->second), error)) {
        debug("Folder does not exist");
        log(s, translate("folder error"));
        s.download = Download{};
        s.download.end = ReadEnd::nofolder;
        return;
    }
    s.settings["folder"] = folder->second;
    if (!s.isRun) {
        log(s, translate("read failed: no connection"));
        debug("no connection");
        return;
    }
    disablebuttons(s);
    if (!request(s, Bytes(readcommand.begin(), readcommand.end()), readtimeout, "read")) {
        debug("error read data");
        log(s, translate("error read data"));
    }
}

void deleterequest(State& s) {
    debug("Delete pressed");
    if (!s.isRun) {
        log(s, translate("delete failed: no connection"));
        return;
    }
    disablebuttons(s);
    if (!request(s, Bytes(deletecommand.begin(), deletecommand.end()), deletetimeout, "delete"))
        log(s, translate("error delete data"));
}

void tara(State& s) {
    debug("Tara pressed");
    log(s, translate("Tara"));
    control(s, taracommand, "error send tara", "tara not sent: no connection");
}

void null(State& s) {
    debug("Null pressed");
    log(s, translate("Null"));
    control(s, nullcommand, "error send null", "null not sent: no connection");
}

bool acknowledgementtest(State& s, std::string& receivestring) {
    if (receivestring != "OK") return false;
    receivestring.clear();
    if (s.framedamaged) {
        debug("OK with a reception error in it: no answer");
        return true;
    }
    if (s.frameearly) {
        // It was on its way before the command went out: some earlier answer.
        debug("OK from before the command: no answer to it");
        return true;
    }
    s.waitforok = 0;
    s.mode = s.newmode;
    // The scale sends no weight while it reads or clears its memory.
    if (s.mode != "show") shownoweight(s);
    debug("Scale says OK: Start");
    log(s, translate("switch to ") + s.newmode + translate("-mode"));
    s.received_dataset.clear();
    s.received_trash.clear();
    // A marker left by a cut-off download would end the next one at once.
    s.received_ok = false;
    if (s.mode == "read") {
        s.download.end = ReadEnd::reading;
        s.download.clean = true;
        s.download.lastrecord = s.clock->uptime();
    }
    if (s.mode == "delete") s.deleted = DeleteEnd::deleting;
    s.window->repaint();
    return true;
}

void acknowledgementwait(State& s) {
    if (s.waitforok == 0) return;
    debug("waiting: " + std::to_string(s.waitforok));
    if (++s.waitforok <= waitmax) return;
    debug("resending command");
    sendcommand(s, s.lastcommand);
    s.waitforok = 1;
    ++s.trials;
    debug("trials: " + std::to_string(s.trials));
    if (s.trials < maxtrials) return;
    s.trials = 0;
    s.waitforok = 0;
    debug("wait timeout");
    log(s, translate("no ACK received"));
    if (s.newmode == "read") s.download.end = ReadEnd::noack;
    if (s.newmode == "delete") {
        s.deleted = DeleteEnd::noack;
        archiveopendelete(s);
    }
    s.newmode = "show";
    s.activetimeout = comtimeout;
    enablebuttons(s);
}

void deletecountdown(State& s) {
    s.window->settext("weight", translate("wait ") + std::to_string((deletetimeout - s.timeoutcount) / 10));
}

void deletemodehandler(State& s, std::string& receivestring) {
    const bool confirms = isacknowledgement(receivestring) || hasliveacknowledgement(receivestring);
    if (confirms && s.framedamaged) {
        debug("a confirmation with a reception error in it: none");
        receivestring.clear();
        return;
    }
    if (confirms) {
        debug("Scale says OK: Finished");
        receivestring.clear();
        log(s, translate("delete OK"));
        s.deleted = DeleteEnd::confirmed;
        endexchange(s);
        archivedelete(s);
    }
    if (receivestring.size() > livelength) {
        receivestring.clear();
        debug("Scale sends live-data without confirmation.");
        log(s, translate("no delete-confirmation received"));
        s.deleted = DeleteEnd::unconfirmed;
        endexchange(s);
        archivedelete(s);
    }
}

}  // namespace qan
