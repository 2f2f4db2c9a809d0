// The "Chart and statistics" window on Qt Widgets: a window of its own
// beside the main one, whose events it hands to the main window's queue.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/chartwindow.h"

class QIcon;

namespace qan {

// Queues an event of the main window: its key and its label.
using ChartEvents = std::function<void(const std::string& key, const std::string& label)>;

// Made hidden, a top-level window of its own; the main window owns it.
std::unique_ptr<ChartWindow> makeqtchartwindow(const QIcon& icon, ChartEvents events);

}  // namespace qan
