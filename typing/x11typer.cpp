// Keys through the X server's XTest extension, as the keyboard would make
// them: each character's key in the layout of the moment, with Shift where
// the layout needs it, and with the locks (Caps Lock, Num Lock) and latches
// cleared while they go, then set again. Programs of a Wayland session that
// are not on its X server (XWayland) do not get them.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "typing/systemtyper.h"

namespace qan {

namespace {

// Xlib ends the process on an X error unless a handler takes it.
int lasterror = 0;
int takeerror(Display*, XErrorEvent* event) {
    lasterror = event->error_code;
    return 0;
}

class ErrorsTaken {
public:
    ErrorsTaken() : previous_(XSetErrorHandler(takeerror)) { lasterror = 0; }
    ~ErrorsTaken() { XSetErrorHandler(previous_); }
    ErrorsTaken(const ErrorsTaken&) = delete;
    ErrorsTaken& operator=(const ErrorsTaken&) = delete;

private:
    XErrorHandler previous_;
};

struct Key {
    KeyCode code;
    bool shift;
};

// Shift alone reaches `level` of the key.
bool shiftreaches(XkbDescPtr keyboard, KeyCode code, int group, int level) {
    const XkbKeyTypePtr type = XkbKeyKeyType(keyboard, code, group);
    for (int i = 0; i < type->map_count; ++i)
        if (type->map[i].active && type->map[i].level == level && type->map[i].mods.mask == ShiftMask) return true;
    return false;
}

// The key giving `wanted` in `group`, on its own or with Shift; unshifted
// keys first, so a digit is never typed with Shift where it needs none.
std::optional<Key> findkey(XkbDescPtr keyboard, int group, KeySym wanted) {
    for (int level = 0; level < 2; ++level)
        for (int each = keyboard->min_key_code; each <= keyboard->max_key_code; ++each) {
            const auto code = static_cast<KeyCode>(each);
            const int groups = XkbKeyNumGroups(keyboard, code);
            if (groups == 0) continue;
            const int keygroup = group < groups ? group : 0;
            if (XkbKeyGroupWidth(keyboard, code, keygroup) <= level) continue;
            if (XkbKeySymEntry(keyboard, code, level, keygroup) != wanted) continue;
            if (level == 0 || shiftreaches(keyboard, code, keygroup, level)) return Key{code, level == 1};
        }
    return std::nullopt;
}

class X11Typer : public Typer {
public:
    X11Typer() = default;
    X11Typer(const X11Typer&) = delete;
    X11Typer& operator=(const X11Typer&) = delete;
    ~X11Typer() override {
        if (display_) XCloseDisplay(display_);
    }

    TypingProblem unavailable() override { return connect(); }

    std::string heldkeys() override {
        if (connect()) return {};
        XkbStateRec state{};
        if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success || state.base_mods == 0) return {};
        return heldnames(state.base_mods);
    }

    TypingProblem type(const std::string& text, Ending ending) override {
        if (TypingProblem problem = connect()) return problem;
        const ErrorsTaken errors;
        std::vector<Key> keys;
        XkbStateRec state{};
        if (TypingProblem problem = findkeys(text, ending, keys, state)) return problem;
        // The server takes the requests in order, and each key event carries
        // the state it was made in: the program that gets them sees no lock.
        if (state.locked_mods) XkbLockModifiers(display_, XkbUseCoreKbd, state.locked_mods, 0);
        if (state.latched_mods) XkbLatchModifiers(display_, XkbUseCoreKbd, state.latched_mods, 0);
        const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
        for (const Key& key : keys) {
            if (key.shift) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
            XTestFakeKeyEvent(display_, key.code, True, CurrentTime);
            XTestFakeKeyEvent(display_, key.code, False, CurrentTime);
            if (key.shift) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
        }
        if (state.locked_mods) XkbLockModifiers(display_, XkbUseCoreKbd, state.locked_mods, state.locked_mods);
        if (state.latched_mods) XkbLatchModifiers(display_, XkbUseCoreKbd, state.latched_mods, state.latched_mods);
        // The server has taken every key once this returns.
        XSync(display_, False);
        if (lasterror != 0) return {"the system refused the keys", "X error " + std::to_string(lasterror)};
        return {};
    }

private:
    TypingProblem connect() {
        if (display_) return {};
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name)
            return {std::getenv("WAYLAND_DISPLAY") ? "no X server in this Wayland session" : "no X display", {}};
        display_ = XOpenDisplay(nullptr);
        if (!display_) return {"the X server cannot be reached", name};
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
            XCloseDisplay(display_);
            display_ = nullptr;
            return {"the X server has no XTest extension", name};
        }
        return {};
    }

    // The keys down that make the modifiers of `mask`, by their names in the
    // layout ("Control_L"), or the modifiers' own where no key is known.
    std::string heldnames(unsigned mask) {
        static constexpr const char* modifiers[] = {"Shift", "Lock", "Control", "Mod1", "Mod2", "Mod3", "Mod4", "Mod5"};
        char down[32] = {};
        XQueryKeymap(display_, down);
        const std::unique_ptr<XModifierKeymap, int (*)(XModifierKeymap*)> map(XGetModifierMapping(display_),
                                                                              XFreeModifiermap);
        std::string names;
        for (int modifier = 0; modifier < 8; ++modifier) {
            if (!(mask & (1u << modifier))) continue;
            std::string name = modifiers[modifier];
            for (int i = 0; map && i < map->max_keypermod; ++i) {
                const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
                if (code == 0 || !(down[code / 8] & (1 << (code % 8)))) continue;
                if (const char* key = XKeysymToString(XkbKeycodeToKeysym(display_, code, 0, 0))) name = key;
                break;
            }
            names += (names.empty() ? "" : ", ") + name;
        }
        return names;
    }

    // The layout is read afresh for each weight: the operator may have
    // switched it since the last.
    TypingProblem findkeys(const std::string& text, Ending ending, std::vector<Key>& keys, XkbStateRec& state) {
        const std::unique_ptr<XkbDescRec, void (*)(XkbDescPtr)> keyboard(
            XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd),
            [](XkbDescPtr map) { XkbFreeKeyboard(map, XkbAllComponentsMask, True); });
        if (!keyboard || XkbGetState(display_, XkbUseCoreKbd, &state) != Success)
            return {"the keyboard layout cannot be read", {}};
        std::vector<KeySym> wanted;
        // The characters typed are ASCII, whose keysyms are their codes.
        for (const char c : text) wanted.push_back(static_cast<KeySym>(static_cast<unsigned char>(c)));
        if (ending == Ending::enter) wanted.push_back(XK_Return);
        if (ending == Ending::tab) wanted.push_back(XK_Tab);
        for (const KeySym each : wanted) {
            const std::optional<Key> key = findkey(keyboard.get(), state.group, each);
            if (!key) return {"the keyboard layout has no key for", XKeysymToString(each) ? XKeysymToString(each) : ""};
            keys.push_back(*key);
        }
        return {};
    }

    Display* display_ = nullptr;
};

}  // namespace

std::unique_ptr<Typer> makesystemtyper() { return std::make_unique<X11Typer>(); }

}  // namespace qan
