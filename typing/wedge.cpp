#include "typing/wedge.h"

#include <algorithm>
#include <utility>

#include "core/constants.h"
#include "core/state.h"
#include "i18n/translate.h"
#include "platform/clock.h"
#include "platform/numberformat.h"
#include "typing/typer.h"
#include "ui/log.h"
#include "ui/window.h"

namespace qan {

namespace {

bool on(const State& s) { return s.settings.get("typeweights") == "yes"; }

Ending ending(const State& s) {
    const std::string key = s.settings.get("typeending");
    if (key == "tab") return Ending::tab;
    if (key == "none") return Ending::none;
    return Ending::enter;
}

char separator(const State& s) {
    const std::string key = s.settings.get("typeseparator");
    if (key == "." || key == ",") return key[0];
    return systemdecimalpoint();
}

// Built from the weight as the journal wrote it and nothing else: the
// focused program may be a terminal, so no byte from the line passes through
// unchecked. Empty when the weight is not a plain number.
std::string typedtext(const State& s) {
    std::string text = s.weight;
    const bool number = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
    if (!number) return {};
    std::replace(text.begin(), text.end(), '.', separator(s));
    const std::string unit = s.settings.get("unit");
    if (s.settings.get("typeunit") == "yes" && (unit == "kg" || unit == "t")) text += unit;
    return text;
}

// A cause is told once; the next Print that fails for another one tells that.
void tell(State& s, const TypingProblem& problem) {
    s.typing.cause = problem.cause;
    debug("typing failed: " + problem.cause + (problem.detail.empty() ? "" : ": " + problem.detail));
    if (problem.cause == s.typing.told) return;
    s.typing.told = problem.cause;
    log(s, translate("Weights cannot be typed:") + " " + translate(problem.cause) +
               (problem.detail.empty() ? "" : " (" + problem.detail + ")"));
}

// The keys still held once the operator had the bound to let them go.
std::string stillheld(State& s) {
    const std::chrono::milliseconds until = s.clock->uptime() + heldkeyswait;
    std::string held = s.typer->heldkeys();
    while (!held.empty() && s.clock->uptime() < until) {
        s.clock->sleep(heldkeyslook);
        held = s.typer->heldkeys();
    }
    return held;
}

}  // namespace

void switchtyping(State& s) {
    s.settings["typeweights"] = on(s) ? "no" : "yes";
    debug(std::string("Typing printed weights ") + (on(s) ? "on" : "off"));
    s.typing.ownwindowtold = false;
    s.typing.told.clear();
    if (!on(s)) {
        log(s, translate("Printed weights are no longer typed"));
        return;
    }
    log(s, translate("Printed weights are typed into the active program"));
    if (!s.typer) return;
    if (const TypingProblem problem = s.typer->unavailable()) tell(s, problem);
}

void typeprinted(State& s) {
    s.typing.text.clear();
    s.typing.cause.clear();
    if (!on(s)) {
        s.typing.end = TypeEnd::off;
        return;
    }
    if (!s.typer) {
        s.typing.end = TypeEnd::notyper;
        debug("nothing typed: this run makes no keys");
        return;
    }
    // It would type into our own fields.
    if (s.window->active()) {
        s.typing.end = TypeEnd::ownwindow;
        debug("nothing typed: our window is the active one");
        if (!std::exchange(s.typing.ownwindowtold, true))
            log(s, translate("Nothing typed: the active window is this one"));
        return;
    }
    const std::string text = typedtext(s);
    if (text.empty()) {
        s.typing.end = TypeEnd::failed;
        tell(s, {"the weight is not a number", s.weight});
        return;
    }
    // Said on every Print it stops: the next one may well type.
    if (const std::string held = stillheld(s); !held.empty()) {
        s.typing.end = TypeEnd::keysheld;
        debug("nothing typed: keys held down: " + held);
        log(s, translate("Nothing typed: keys were held down on the keyboard") + " (" + held + ")");
        return;
    }
    if (const TypingProblem problem = s.typer->type(text, ending(s))) {
        s.typing.end = TypeEnd::failed;
        tell(s, problem);
        return;
    }
    s.typing.end = TypeEnd::typed;
    s.typing.text = text;
    s.typing.told.clear();
}

}  // namespace qan
