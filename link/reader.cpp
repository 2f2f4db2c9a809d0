#include "link/reader.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "app/state.h"
#include "i18n/translate.h"
#include "link/connection.h"
#include "link/exchange.h"
#include "link/livedisplay.h"
#include "link/wire.h"
#include "platform/clock.h"
#include "records/download.h"
#include "records/journal.h"
#include "ui/log.h"
#include "ui/window.h"

namespace qan {

namespace {

using namespace std::chrono_literals;

void exitpass(State& s) {
    debug("bye");
    s.clock->sleep(100ms);
    s.serialport->flush();
    s.serialport->close();
    s.clock->sleep(100ms);
    s.window->close();
    s.clock->sleep(100ms);
}

void updatepulse(State& s) {
    try {
        s.window->setbackground("pulsegraph", std::string(pulsecolors[static_cast<std::size_t>(s.pulse)]));
    } catch (const std::exception&) {
        debug("GUI Error");
        s.mode = "exit";
    }
}

struct KeyAction {
    KeyFrame key;
    const char* pressed;
    const char* message;
    void (*act)(State&);
};
const KeyAction keyactions[] = {
    {KeyFrame::print, "print pressed on scale", "print pressed on scale #", action_print},
    {KeyFrame::add, "add pressed on scale", "add pressed on scale #", action_add},
    {KeyFrame::total, "total pressed on scale", "total pressed on scale #", action_total},
};

void keyaction(State& s, KeyFrame key, std::string& receivestring) {
    for (const KeyAction& action : keyactions) {
        if (action.key != key) continue;
        debug(action.pressed);
        log(s, translate(action.message) + s.scalenumber);
        action.act(s);
        receivestring.clear();
    }
}

void dispatch(State& s, std::string& receivestring) {
    debug("Received: " + receivestring + " (LEN:" + std::to_string(receivestring.size()) + ")");
    keyaction(s, keyframe(receivestring), receivestring);
    if (s.mode == "show") {
        if (!acknowledgementtest(s, receivestring)) livedisplay(s, receivestring);
        acknowledgementwait(s);
    }
    if (s.mode == "read") readmodehandler(s, receivestring);
    if (s.mode == "delete") deletemodehandler(s, receivestring);
}

// One byte read and taken; false when the reader has to stop.
bool receive(State& s, std::string& receivestring) {
    std::optional<std::uint8_t> byte;
    bool failed = false;
    try {
        byte = s.serialport->readbyte();
    } catch (const PortError&) {
        failed = true;
    }
    const std::optional<char> receivechar = byte ? tocharacter(*byte) : std::nullopt;
    if (failed || (byte && !receivechar)) return !receptionerror(s);
    if (!receivechar) return true;
    characterreceived(s);
    if (*receivechar == etx) {
        dispatch(s, receivestring);
        return true;
    }
    if (isdropped(*receivechar)) return true;
    receivestring += *receivechar;
    if (receivestring.size() < framecap) return true;
    debug("receive-string without ETX emptied at " + std::to_string(framecap));
    receivestring.clear();
    return !receptionerror(s);
}

void failurepath(State& s, const std::exception& failure, std::string& receivestring) {
    debug(failure.what());
    // The port may be what failed; the state is set back all the same.
    try {
        s.serialport->close();
    } catch (const std::exception& error) {
        debug(error.what());
    }
    s.isRun = false;
    s.newmode = "show";
    s.activetimeout = comtimeout;
    receivestring.clear();
    s.mode = "show";
    s.waitforok = 0;
    enablebuttons(s);
    log(s, translate("COM Timeout: Port closed"));
    s.window->setlabel("-connect-", translate("Connect"));
    s.window->repaint();
}

}  // namespace

void readData(State& s) {
    std::string receivestring;
    bool reading = true;
    if (!s.serialport || !s.serialport->isOpen()) return;
    while (reading) {
        try {
            if (s.mode == "exit") {
                exitpass(s);
                return;
            }
            updatepulse(s);
            if (s.mode == "delete" && s.timeoutcount % 10 == 0) deletecountdown(s);
            s.window->repaint();
            if (!receive(s, receivestring)) reading = false;
            if (idlepass(s)) reading = false;
        } catch (const std::exception& failure) {
            failurepath(s, failure, receivestring);
        }
        if (receivestring.empty()) reading = false;
    }
}

}  // namespace qan
