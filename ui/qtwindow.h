// The main window on Qt Widgets.
#pragma once

#include <memory>

#include "ui/layout.h"
#include "ui/window.h"

namespace qan {

struct State;

// Builds and shows the main window from the settings, the port list and the
// start-up message in `s`. With `relist`, the port drop-down takes a fresh
// list each time it opens, so an adapter plugged in after start shows up.
std::unique_ptr<Window> makeqtwindow(const State& s, PortLister relist = {});

}  // namespace qan
