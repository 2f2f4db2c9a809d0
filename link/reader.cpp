#include "link/reader.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "core/state.h"
#include "i18n/translate.h"
#include "link/connection.h"
#include "link/exchange.h"
#include "link/findscales.h"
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

// The frame being assembled. Once it reaches the cap it is void up to the
// next ETX: its characters are only counted, one reception error for every
// cap-length of them, and at that ETX it is one over-long frame.
struct Frame {
    std::string text;
    bool isvoid = false;
    std::size_t voidcount = 0;
    // A byte of it was lost: a reception error or a failed read.
    bool damaged = false;

    bool empty() const { return text.empty() && !isvoid; }
    void clear() {
        text.clear();
        isvoid = false;
        voidcount = 0;
        damaged = false;
    }
};

// The port may be what failed; what follows runs all the same.
template <typename Step>
void regardless(Step step) {
    try {
        step();
    } catch (const std::exception& error) {
        debug(error.what());
    }
}

// A port that is gone does not keep the program from ending.
void exitpass(State& s) {
    debug("bye");
    s.clock->sleep(100ms);
    regardless([&] { s.serialport->flush(); });
    regardless([&] { s.serialport->close(); });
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

void handleframe(State& s, std::string& receivestring) {
    keyaction(s, keyframe(receivestring), receivestring);
    if (s.mode == "show") {
        if (!acknowledgementtest(s, receivestring) && !lateframe(s, receivestring)) livedisplay(s, receivestring);
        acknowledgementwait(s);
    }
    if (s.mode == "read") readmodehandler(s, receivestring);
    if (s.mode == "delete") deletemodehandler(s, receivestring);
}

void dispatch(State& s, Frame& frame, bool early) {
    s.framedamaged = frame.damaged;
    s.frameearly = early;
    if (!frame.isvoid) {
        debug("Received: " + frame.text + " (LEN:" + std::to_string(frame.text.size()) + ")");
        handleframe(s, frame.text);
        if (frame.text.empty()) frame.damaged = false;
        return;
    }
    debug("Received: void frame of more than " + std::to_string(framecap) + " characters");
    // What stands for it is over-long in every mode and holds nothing a
    // handler could take for an answer, a confirmation, a live frame or a record.
    std::string voided(framecap, '-');
    handleframe(s, voided);
    frame.clear();
}

// One byte read and taken; false when the reader has to stop.
bool receive(State& s, Frame& frame) {
    std::optional<std::uint8_t> byte;
    std::optional<PortError> failure;
    try {
        byte = s.serialport->readbyte();
    } catch (const PortError& error) {
        failure = error;
    }
    const std::optional<char> receivechar = byte ? tocharacter(*byte) : std::nullopt;
    const bool early = byte && s.earlyinput > 0;
    if (early) --s.earlyinput;
    if (failure || (byte && !receivechar)) frame.damaged = true;
    if (failure) return !receptionerror(s, &*failure);
    if (byte && !receivechar) return !receptionerror(s);
    if (!receivechar) return true;
    // The line is alive, but a void frame is no sound reception: its errors add up.
    if (frame.isvoid)
        s.timeoutcount = 0;
    else
        characterreceived(s);
    if (*receivechar == etx) {
        dispatch(s, frame, early);
        return true;
    }
    if (isdropped(*receivechar)) return true;
    if (frame.isvoid) {
        if (++frame.voidcount < framecap) return true;
        frame.voidcount = 0;
        return !receptionerror(s);
    }
    frame.text += *receivechar;
    if (frame.text.size() < framecap) return true;
    debug("receive-string without ETX void from " + std::to_string(framecap) + " characters on");
    frame.text.clear();
    frame.isvoid = true;
    return !receptionerror(s);
}

void failurepath(State& s, const std::exception& failure, Frame& frame) {
    debug(failure.what());
    rescueorreport(s);
    regardless([&] { s.serialport->close(); });
    s.isRun = false;
    s.newmode = "show";
    s.activetimeout = comtimeout;
    frame.clear();
    s.mode = "show";
    s.waitforok = 0;
    enablebuttons(s);
    log(s, translate("COM Timeout: Port closed"));
    showdisconnected(s);
}

bool mustnotwait(const std::string& key) { return key == "-connect-" || key == translate("Exit"); }

}  // namespace

bool pressedmeanwhile(State& s) {
    const std::optional<Event> press = s.window->takeevent(mustnotwait);
    if (!press) return false;
    // As in the loop: a scan ends on the selector's channel before the press acts.
    stopfindscales(s);
    if (press->key == "-connect-") {
        const bool wasrun = s.isRun;
        connectdisconnect(s, press->values, press->label);
        return !wasrun || !s.isRun;
    }
    debug("Exit while reading");
    rescueorreport(s);
    // The exit pass follows at once.
    s.mode = "exit";
    s.newmode = "exit";
    return false;
}

void scalekey(State& s, std::string& frame) { keyaction(s, keyframe(frame), frame); }

void readData(State& s) {
    Frame frame;
    bool reading = true;
    if (!s.serialport || !s.serialport->isOpen()) return;
    for (bool first = true; reading; first = false) {
        try {
            if (!first && pressedmeanwhile(s)) return;
            if (s.mode == "exit") {
                exitpass(s);
                return;
            }
            updatepulse(s);
            if (s.mode == "delete" && s.timeoutcount % 10 == 0) deletecountdown(s);
            s.window->repaint();
            if (!receive(s, frame)) reading = false;
            if (idlepass(s)) reading = false;
        } catch (const std::exception& failure) {
            failurepath(s, failure, frame);
        }
        if (frame.empty()) reading = false;
    }
}

}  // namespace qan
