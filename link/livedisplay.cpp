#include "link/livedisplay.h"

#include "chart/series.h"
#include "core/state.h"
#include "i18n/translate.h"
#include "link/wire.h"
#include "platform/clock.h"
#include "ui/log.h"
#include "ui/window.h"

namespace qan {

namespace {

// Field by field: a field that cannot be decoded throws, and whatever the
// steps before it changed stays changed.
void showlive(State& s, std::string& frame) {
    s.timeoutcount = 0;
    const int decimals = livedecimals(frame);
    const long long weight = liveweight(frame);
    s.weight = withdecimals(weight, decimals);
    const long long tare = livetaraweight(frame);
    s.taraweight = withdecimals(tare, decimals);
    const std::string unit = s.settings.get("unit");
    debug(translate("Weight: ") + s.weight + unit);
    if (const std::string scale = livescalenumber(frame); scale != s.scalenumber) {
        s.scalenumber = scale;
        log(s, translate("Receiving from Scale #") + s.scalenumber);
    }
    s.scaleknown = true;
    s.ready = liveready(frame) == 1;
    s.window->setbackground("ready", std::string(readycolors[static_cast<std::size_t>(liveready(frame))]));
    if (s.clock->uptime() >= s.weightheld) s.window->settext("weight", s.weight + unit);
    s.weightcurrent = true;
    s.tared = livetareflag(frame);
    s.window->setbackground("-flag-tara-", s.tared ? "#FFF" : "#000");
    s.pulse = s.pulse == 0 ? 1 : 0;
    serieslive(s, weight, decimals, tare);
    s.window->repaint();
    frame.clear();
}

}  // namespace

void livedisplay(State& s, std::string& receivestring) {
    if (islive(receivestring)) showlive(s, receivestring);
    if (receivestring.size() > livelength) {
        s.window->settext("weight", translate("Error"));
        s.window->repaint();
        s.errorcount += 1;
        debug("receive-string in show-mode >27");
        receivestring.clear();
    }
}

}  // namespace qan
