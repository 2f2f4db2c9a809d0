#include "link/findscales.h"

#include <exception>
#include <string>

#include "core/state.h"
#include "i18n/translate.h"
#include "link/connection.h"
#include "link/reader.h"
#include "link/wire.h"
#include "platform/clock.h"
#include "ui/log.h"
#include "ui/window.h"

namespace qan {

namespace {

// What the previous channel's scale sent before the switch is thrown away;
// a line that never stops is not waited for.
constexpr int drainlimit = 4096;

void drain(Port& port) {
    for (int dropped = 0; dropped < drainlimit && port.hasinput(); ++dropped)
        if (!port.readbyte()) return;
}

void endscan(State& s, const std::string& summary) {
    s.scan.running = false;
    s.scan.listening = false;
    s.window->settext("weight", "");
    log(s, summary);
    if (!s.isRun) return;
    // The link stays where the selector says, and the live display takes
    // over from a fresh idle count.
    try {
        switchchannel(s, s.settings.get("channel"));
    } catch (const std::exception& error) {
        debug(error.what());
        log(s, translate("COM error"));
    }
    s.timeoutcount = 0;
    enablebuttons(s);
}

void nextchannel(State& s) {
    s.scan.listening = false;
    s.scan.frame.clear();
    if (++s.scan.channel < channels.size()) return;
    endscan(s, std::to_string(s.scan.found.size()) + " " + translate("scale(s) found"));
}

void selectchannel(State& s) {
    const std::string channel(channels[s.scan.channel]);
    s.window->settext("weight", channel + "/" + std::string(channels.back()));
    s.window->repaint();
    sendchannel(s, channel);
    drain(*s.serialport);
    s.scan.frame.clear();
    s.scan.listening = true;
    s.scan.until = s.clock->uptime() + findlisten;
}

// True when the frame is a live frame that decodes; it is then reported.
bool heard(State& s, const std::string& frame) {
    if (!islive(frame)) return false;
    std::string weight;
    try {
        weight = withdecimals(liveweight(frame), livedecimals(frame)) + s.settings.get("unit");
        liveready(frame);
    } catch (const std::exception&) {
        return false;
    }
    const FoundScale found{std::string(channels[s.scan.channel]), livescalenumber(frame), weight};
    debug("scale on channel " + found.channel + ": " + frame);
    log(s, translate("found on channel") + " " + found.channel + ": " + translate("Scale #") + found.scalenumber +
               ", " + found.weight);
    s.scan.found.push_back(found);
    return true;
}

// Bytes until a frame ends, a read brings nothing or the channel's time is
// up; a read that could outlast that time is not begun. A line that never
// pauses (the wrong speed, a babbling device) holds the loop for that time,
// so Disconnect and Exit are looked for between the reads.
void listen(State& s) {
    std::string& frame = s.scan.frame;
    const std::chrono::milliseconds readwait(comsettings.timeoutms);
    while (s.clock->uptime() + readwait <= s.scan.until) {
        pressedmeanwhile(s);
        if (!s.scan.running) return;
        const std::optional<std::uint8_t> byte = s.serialport->readbyte();
        if (!byte) return;
        const std::optional<char> c = tocharacter(*byte);
        if (!c) {
            frame.clear();
            continue;
        }
        if (*c == etx) {
            // The keys of the scale on this channel act as in any other mode.
            scalekey(s, frame);
            if (heard(s, frame)) return nextchannel(s);
            frame.clear();
            return;
        }
        // Longer than a live frame is never one: it stops growing.
        if (!isdropped(*c) && frame.size() <= livelength) frame += *c;
    }
    nextchannel(s);
}

}  // namespace

void findscales(State& s) {
    debug("Find scales pressed");
    if (s.scan.running) return;
    if (!s.isRun) {
        log(s, translate("find scales failed: no connection"));
        return;
    }
    if (s.mode != "show" || s.trials != 0) {
        log(s, translate("find scales: wait until the exchange with the scale has ended"));
        return;
    }
    disablebuttons(s);
    // The weight shown is the selector's scale's; the scan moves the link away from it.
    shownoweight(s);
    log(s, translate("finding scales on channels 01 to 28"));
    s.scan = ScaleScan{};
    s.scan.running = true;
}

void findscalesstep(State& s) {
    if (!s.scan.running) return;
    try {
        if (!s.isRun) return endscan(s, translate("Find scales stopped"));
        if (s.scan.listening)
            listen(s);
        else
            selectchannel(s);
    } catch (const std::exception& error) {
        // The port failed under the scan: it is closed, as a disconnect would.
        debug(error.what());
        log(s, translate("COM error"));
        try {
            s.serialport->close();
        } catch (const std::exception& closing) {
            debug(closing.what());
        }
        s.isRun = false;
        showdisconnected(s);
        endscan(s, translate("Find scales stopped"));
    }
}

void stopfindscales(State& s) {
    if (s.scan.running) endscan(s, translate("Find scales stopped"));
}

}  // namespace qan
