// Program entry: the start-up order, then the event loop.
#include <QApplication>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/commandline.h"
#include "app/loop.h"
#include "app/withoutwindow.h"
#include "app/state.h"
#include "i18n/catalogue.h"
#include "link/qtport.h"
#include "platform/endsignals.h"
#include "platform/priority.h"
#include "platform/qtclock.h"
#include "platform/restart.h"
#include "settings/settings.h"
#include "ui/log.h"
#include "ui/qtwindow.h"

int main(int argc, char** argv) {
    qan::openstandardstreams();
    if (const auto status = qan::answeroption(argc, argv)) return *status;
    std::optional<int> usage;
    if (const auto run = qan::parserun(argc, argv, usage)) return qan::runwithoutwindow(argc, argv, *run);
    if (usage) return *usage;
    // Kept before Qt sees them: a restart passes on exactly what this run got.
    const std::vector<std::string> arguments(argv, argv + argc);
    // Listing the ports is tens of milliseconds of system calls (udev walks
    // every terminal device): it starts once the window is shown, giving way
    // to its first paint, and its entries reach the drop-down, which lists
    // again as it opens.
    std::packaged_task<std::vector<std::string>()> listing([] {
        qan::runinbackground();
        return qan::listports();
    });
    QApplication application(argc, argv);

    qan::State s;
    qan::loadsettings(s);
    qan::selectcatalogue(s.settings.get("language"), qan::debug);
    const std::unique_ptr<qan::Window> window = qan::makeqtwindow(s, qan::listports, listing.get_future());
    const std::jthread lister(std::move(listing));
    // A logout, a shutdown or Ctrl+C closes the window as the operator would.
    if (!qan::onendsignals([&window] { window->close(); })) qan::debug("end signals not caught");
    qan::QtClock clock;
    s.window = window.get();
    s.clock = &clock;
    s.makeport = qan::makeqtport;
    s.restart = [arguments] { qan::restartprocess(arguments); };

    qan::main(s);
    return 0;
}
