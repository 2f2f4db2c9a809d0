// The main window on Qt Widgets.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ui/layout.h"
#include "ui/window.h"

namespace qan {

struct State;

// Builds and shows the main window from the settings, the port list and the
// start-up message in `s`. With `relist`, the port drop-down takes a fresh
// list each time it opens, so an adapter plugged in after start shows up.
// `listing` is a port list still being read: the window shows without
// waiting for it, and its entries fill the drop-down at the first event wait
// after it is ready.
std::unique_ptr<Window> makeqtwindow(const State& s, PortLister relist = {},
                                     std::future<std::vector<std::string>> listing = {});

}  // namespace qan
