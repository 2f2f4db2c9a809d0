// The main window on Qt Widgets.
#pragma once

#include <memory>

#include "ui/window.h"

namespace qan {

struct State;

// Builds and shows the main window from the settings, the port list and the
// start-up message in `s`.
std::unique_ptr<Window> makeqtwindow(const State& s);

}  // namespace qan
