#include "link/connection.h"

#include <charconv>
#include <chrono>
#include <exception>

#include "chart/series.h"
#include "core/state.h"
#include "i18n/translate.h"
#include "link/adapter.h"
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

// The cause of a port failure in the operator's words; empty when no words help.
std::string portcause(const std::exception& error) {
    const auto* port = dynamic_cast<const PortError*>(&error);
    switch (port ? port->fault : PortFault::other) {
    case PortFault::missing: return translate("the port does not exist");
    case PortFault::busy: return translate("the port is open in another program");
    case PortFault::permission: return translate("no permission (dialout group)");
    case PortFault::gone: return translate("the device was removed or failed");
    case PortFault::other: break;
    }
    return "";
}

const std::string* value(const std::map<std::string, std::string>& values, const std::string& key) {
    const auto found = values.find(key);
    return found == values.end() ? nullptr : &found->second;
}

// Makes the port object for `portname` at the saved speed and opens it.
void openport(State& s, const std::string& portname) {
    log(s, translate("opening") + " " + portname);
    // The old object may still hold the device, even when no new one can be made.
    s.serialport.reset();
    s.serialport = s.makeport(portname, speedsetting(s.settings.get("baudrate")));
    s.serialport->open();
}

// The saved port is gone, but its adapter is listed under another name
// (another USB socket): that one is opened, and shown and saved from now on.
void openagain(State& s, const std::string& portname, const PortName& found, const PortError& missing) {
    debug(missing.what());
    log(s, portname + " " + translate("not found; the same adapter is now") + " " + found.device);
    const std::string entry = portentry(found.device, found.description);
    s.settings["comport"] = entry;
    s.window->settext("comport", entry);
    openport(s, found.device);
}

void connect(State& s, const std::map<std::string, std::string>& values) {
    const std::string* comport = value(values, "comport");
    const std::string entry = comport ? *comport : s.settings.get("comport");
    const std::string portname = entrydevice(entry);
    setport(s, entry);
    if (!isportname(portname)) {
        log(s, translate("please choose COM-Port first"));
        return;
    }
    s.portfailure = {};
    try {
        try {
            openport(s, portname);
        } catch (const PortError& error) {
            const auto found = error.fault == PortFault::missing ? sameadapter(s, portname) : std::nullopt;
            if (!found) throw;
            openagain(s, portname, *found, error);
        }
        s.isRun = true;
        // What came in on the old port is gone with it.
        s.earlyinput = 0;
        // The link may have lost its channel (power cycle, re-plug): it is
        // always sent, or another scale's data would pass for this one's.
        const std::string* channel = value(values, "-channel-");
        switchchannel(s, channel ? *channel : s.settings.get("channel"));
        s.window->setlabel("-connect-", translate("Disconnect"));
        s.timeoutcount = 0;
        s.mode = "show";
        s.newmode = "show";
        s.trials = 0;
        s.waitforok = 0;
        enablebuttons(s);
    } catch (const std::exception& error) {
        debug(error.what());
        const auto* port = dynamic_cast<const PortError*>(&error);
        s.portfailure = {true, port ? port->fault : PortFault::other, error.what()};
        comerror(s, error);
        s.isRun = false;
        showdisconnected(s);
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
        showdisconnected(s);
    } catch (const std::exception& error) {
        debug("strange things happening");
        comerror(s, error);
    }
}

void giveup(State& s);

void speedchangefailed(State& s, const std::exception& error) {
    debug(error.what());
    log(s, translate("auto baudrate-changing failed"));
    s.isRun = false;
    showdisconnected(s);
    // Rows of a download cut short here are kept all the same.
    rescuedownload(s);
    // Not caught here: a failure ends in the reader's failure path.
    s.serialport->flush();
}

// No speed can bring back a device that is not there: give up at once.
bool devicelost(State& s, const PortError& error) {
    debug(std::string("device gone, giving up: ") + error.what());
    giveup(s);
    return true;
}

void giveup(State& s) {
    log(s, translate("connection-errors"));
    s.serialport->close();
    showdisconnected(s, translate("Error"));
    log(s, translate("Port closed"));
    s.isRun = false;
    s.quickstart = false;
    s.errorcount = 0;
    rescuedownload(s);
}

// Reopens the port at the other speed; its own fallback reports a failure.
// True when the device turned out to be gone and the link gave up.
bool changespeed(State& s) {
    Port& port = *s.serialport;
    try {
        port.close();
        s.isRun = false;
        showdisconnected(s);
        const int speed = port.baudrate() == 19200 ? 9600 : 19200;
        port.setbaudrate(speed);
        log(s, translate("auto-changing baudrate to: ") + std::to_string(speed));
        s.clock->sleep(100ms);
        port.open();
        s.earlyinput = 0;
        // Only a speed the port opened at is kept: a save must not store a guess.
        s.settings["baudrate"] = std::to_string(speed);
        // The link took the channel sent at the old speed for noise and may
        // be on another scale's channel: it is sent again, as on a connect.
        switchchannel(s, s.settings.get("channel"));
        s.window->setlabel("-connect-", translate("Disconnect"));
        s.isRun = true;
    } catch (const PortError& error) {
        if (devicegone(error)) return devicelost(s, error);
        speedchangefailed(s, error);
    } catch (const std::exception& error) {
        speedchangefailed(s, error);
    }
    return false;
}

}  // namespace

void comerror(State& s, const std::exception& error) {
    const std::string cause = portcause(error);
    log(s, translate("COM error") + (cause.empty() ? "" : ": " + cause));
}

void showdisconnected(State& s, const std::string& display) {
    s.window->setlabel("-connect-", translate("Connect"));
    shownoweight(s, display);
}

void shownoweight(State& s, const std::string& display) {
    s.window->settext("weight", display);
    s.window->setbackground("ready", "#F00");
    s.weightcurrent = false;
    s.window->repaint();
}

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
    // What the display shows is the old channel's scale until the new one
    // sends, and its number is not the new scale's.
    shownoweight(s);
    s.scaleknown = false;
    seriesrestart(s);
    sendchannel(s, newchannel);
    s.settings["channel"] = newchannel;
    s.window->repaint();
}

void sendchannel(State& s, const std::string& channel) {
    const Bytes bytes = channelbytes(channel);
    for (int sending = 1; sending <= sendings; ++sending) {
        s.serialport->write(bytes);
        debug("send 00#f" + channel);
        s.serialport->flush();
        if (sending < sendings) s.clock->sleep(100ms);
    }
}

void characterreceived(State& s) {
    s.timeoutcount = 0;
    s.errorcount = 0;
}

bool receptionerror(State& s, const PortError* cause) {
    if (cause && devicegone(*cause)) return devicelost(s, *cause);
    s.errorcount += 1;
    debug(translate("COM-Port-Errors: ") + std::to_string(s.errorcount));
    if (s.errorcount >= errortreshold && changespeed(s)) return true;
    if (s.errorcount < errormax) return false;
    giveup(s);
    return true;
}

bool idlepass(State& s) {
    s.timeoutcount += 1;
    if (s.timeoutcount >= comtimeoutwarning) shownoweight(s);
    if (s.timeoutcount < s.activetimeout) return false;
    silentdownloadend(s);
    s.isRun = false;
    s.serialport->close();
    log(s, translate("COM Timeout: Port closed"));
    showdisconnected(s);
    return true;
}

}  // namespace qan
