// Builds the main window's frames, elements and menu bar.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QWidget;

namespace qan {

struct State;

struct Elements {
    std::map<std::string, QWidget*> bykey;
    // Each menu item with the text its event carries.
    std::vector<std::pair<QAction*, std::string>> menuitems;
};

// Lists the port entries again; see makeqtwindow.
using PortLister = std::function<std::vector<std::string>()>;

// Fills `window` (a top-level widget without layout) from the settings, the
// port list and the start-up message in `s`.
Elements buildlayout(QWidget& window, const State& s, const PortLister& relist);
// Puts `entries` into the port drop-down; what the operator is typing in its
// field stays as it was: the text, its selection and the cursor.
void setportentries(QWidget* comport, const std::vector<std::string>& entries);

}  // namespace qan
