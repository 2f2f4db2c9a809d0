#include "link/connection.h"

#include <charconv>
#include <chrono>
#include <exception>

#include "app/state.h"
#include "i18n/translate.h"
#include "link/wire.h"
#include "platform/clock.h"
#include "records/download.h"
#include "ui/log.h"
#include "ui/window.h"

namespace qan {

namespace {

using namespace std::chrono_literals;

// Windows names its ports COM1, COM2, ...; elsewhere a port is a device path.
bool isportname(const std::string& name) { return name.starts_with("COM") || name.starts_with("/dev/"); }

int speedsetting(const std::string& text) {
    int speed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), speed);
    if (text.empty() || text[0] == '-' || error != std::errc{} || end != text.data() + text.size())
        throw PortError("invalid baudrate '" + text + "'");
    return speed;
}

const std::string* value(const std::map<std::string, std::string>& values, const std::string& key) {
    const auto found = values.find(key);
    return found == values.end() ? nullptr : &found->second;
}

void connect(State& s, const std::map<std::string, std::string>& values) {
    const std::string* comport = value(values, "comport");
    const std::string entry = comport ? *comport : s.settings.get("comport");
    const std::string portname = entry.substr(0, entry.find(" - "));
    s.settings["comport"] = entry;
    if (!isportname(portname)) {
        log(s, translate("please choose COM-Port first"));
        return;
    }
    log(s, translate("opening") + " " + portname);
    try {
        // The old object may still hold the device, even when no new one can be made.
        s.serialport.reset();
        s.serialport = s.makeport(portname, speedsetting(s.settings.get("baudrate")));
        s.serialport->open();
        s.isRun = true;
        const std::string* channel = value(values, "-channel-");
        if (channel && *channel != s.settings.get("channel")) switchchannel(s, *channel);
        s.window->setlabel("-connect-", translate("Disconnect"));
        s.timeoutcount = 0;
        s.mode = "show";
        s.newmode = "show";
        s.trials = 0;
        s.waitforok = 0;
        enablebuttons(s);
    } catch (const std::exception& error) {
        debug(error.what());
        log(s, translate("COM error"));
        s.isRun = false;
        s.window->setlabel("-connect-", translate("Connect"));
        s.timeoutcount = 0;
        s.quickstart = false;
    }
}

void disconnect(State& s) {
    rescueorreport(s);
    try {
        s.serialport->close();
        log(s, translate("port closed"));
        s.isRun = false;
        disablebuttons(s);
        s.window->setlabel("-connect-", translate("Connect"));
        s.window->settext("weight", "");
        s.window->repaint();
    } catch (const std::exception&) {
        debug("strange things happening");
        log(s, translate("COM error"));
    }
}

// Reopens the port at the other speed; its own fallback reports a failure.
void changespeed(State& s) {
    Port& port = *s.serialport;
    try {
        port.close();
        s.window->setlabel("-connect-", translate("Connect"));
        s.window->settext("weight", "");
        s.isRun = false;
        const int speed = port.baudrate() == 19200 ? 9600 : 19200;
        port.setbaudrate(speed);
        s.settings["baudrate"] = std::to_string(speed);
        log(s, translate("auto-changing baudrate to: ") + std::to_string(speed));
        s.clock->sleep(100ms);
        port.open();
        s.window->setlabel("-connect-", translate("Disconnect"));
        s.isRun = true;
    } catch (const std::exception& error) {
        debug(error.what());
        log(s, translate("auto baudrate-changing failed"));
        s.isRun = false;
        s.window->setlabel("-connect-", translate("Connect"));
        s.window->settext("weight", "");
        s.window->repaint();
        // A pulled adapter ends here, not in giving up: its rows are kept all the same.
        rescuedownload(s);
        // Not caught here: a failure ends in the reader's failure path.
        port.flush();
    }
}

void giveup(State& s) {
    log(s, translate("connection-errors"));
    s.serialport->close();
    s.window->setlabel("-connect-", translate("Connect"));
    s.window->settext("weight", translate("Error"));
    s.window->repaint();
    log(s, translate("Port closed"));
    s.isRun = false;
    s.quickstart = false;
    s.errorcount = 0;
    rescuedownload(s);
}

}  // namespace

void connectdisconnect(State& s, const std::map<std::string, std::string>& values, const std::string& pressed) {
    debug(s.quickstart ? "Starting up, opening port" : "Connect/Disconnect pressed");
    // The port may have closed by itself since the press: a Disconnect then
    // must not connect. The button is put right for the next press.
    const std::string action = translate(s.isRun ? "Disconnect" : "Connect");
    if (!pressed.empty() && pressed != action) {
        debug("'" + pressed + "' pressed, but the button now offers '" + action + "': nothing done");
        s.window->setlabel("-connect-", action);
        return;
    }
    s.errorcount = 0;
    s.quickstart = false;
    if (s.isRun)
        disconnect(s);
    else
        connect(s, values);
}

void releaseport(State& s) {
    if (s.isRun) disconnect(s);
    s.isRun = false;
    s.serialport.reset();
}

void switchchannel(State& s, const std::string& newchannel, bool retry) {
    // The link takes two digits; anything else would reach it as an empty channel.
    if (!ischannel(newchannel)) {
        debug("no channel to switch to: '" + newchannel + "'");
        return;
    }
    if (!retry) log(s, translate("switching to channel") + " " + newchannel);
    const Bytes bytes = channelbytes(newchannel);
    for (int sending = 1; sending <= 3; ++sending) {
        s.serialport->write(bytes);
        debug("send 00#f" + newchannel);
        s.serialport->flush();
        if (sending < 3) s.clock->sleep(100ms);
    }
    s.settings["channel"] = newchannel;
    s.window->repaint();
}

void characterreceived(State& s) {
    s.timeoutcount = 0;
    s.errorcount = 0;
}

bool receptionerror(State& s) {
    s.errorcount += 1;
    debug(translate("COM-Port-Errors: ") + std::to_string(s.errorcount));
    if (s.errorcount >= errortreshold) changespeed(s);
    if (s.errorcount < errormax) return false;
    giveup(s);
    return true;
}

bool idlepass(State& s) {
    s.timeoutcount += 1;
    if (s.timeoutcount >= comtimeoutwarning) {
        s.window->settext("weight", "");
        s.window->setbackground("ready", "#F00");
        s.window->repaint();
    }
    if (s.timeoutcount < s.activetimeout) return false;
    silentdownloadend(s);
    s.isRun = false;
    s.serialport->close();
    log(s, translate("COM Timeout: Port closed"));
    s.window->setlabel("-connect-", translate("Connect"));
    s.window->repaint();
    return true;
}

}  // namespace qan
