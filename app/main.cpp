// Program entry: the start-up order, then the event loop.
#include <QApplication>
#include <QSysInfo>
#include <exception>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/commandline.h"
#include "app/exitstatus.h"
#include "app/loop.h"
#include "app/setpassword.h"
#include "app/withoutwindow.h"
#include "chart/series.h"
#include "core/state.h"
#include "endpoint/systemendpoint.h"
#include "i18n/catalogue.h"
#include "link/qtport.h"
#include "mqtt/systempublisher.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/endsignals.h"
#include "platform/priority.h"
#include "platform/qtclock.h"
#include "platform/restart.h"
#include "records/download.h"
#include "settings/settings.h"
#include "typing/systemtyper.h"
#include "ui/log.h"
#include "ui/qtwindow.h"

namespace {

// `arguments` in UTF-8; kept as they are for a restart, which passes on
// exactly what this run got.
int runmode(const std::vector<std::string>& arguments) {
    std::vector<std::string> copies = arguments;
    std::vector<char*> pointers;
    for (std::string& argument : copies) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());
    char** argv = pointers.data();

    if (const auto status = qan::answeroption(argc, argv)) return *status;
    std::optional<int> usage;
    if (const auto name = qan::parsesetpassword(argc, argv, usage)) return qan::setpassword(*name);
    if (usage) return *usage;
    if (const auto run = qan::parserun(argc, argv, usage)) return qan::runwithoutwindow(argc, argv, *run);
    if (usage) return *usage;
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
    qan::onsessionend([&s] { qan::rescueorreport(s); });
    qan::QtClock clock;
    s.window = window.get();
    s.clock = &clock;
    s.makeport = qan::makeqtport;
    s.listportnames = qan::listportnames;
    const std::unique_ptr<qan::Typer> typer = qan::makesystemtyper();
    s.typer = typer.get();
    const std::unique_ptr<qan::Endpoint> endpoint = qan::makesystemendpoint(s);
    s.endpoint = endpoint.get();
    s.pcname = QSysInfo::machineHostName().toStdString();
    const std::unique_ptr<qan::Publisher> publisher = qan::makesystempublisher();
    s.publisher = publisher.get();
    s.restart = [arguments] { qan::restartprocess(arguments); };
    // Ten minutes of live frames for the chart, allocated here once.
    qan::Series series;
    s.series = &series;

    qan::main(s);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qan::openstandardstreams();
    std::vector<std::string> arguments;
    try {
        arguments = qan::commandline(argc, argv);
    } catch (const std::exception& error) {
        qan::puttext(stderr, std::string("qan-setup-tool: ") + error.what() + "\nSee qan-setup-tool --help.\n");
        return static_cast<int>(qan::Outcome::usage);
    }
    try {
        return runmode(arguments);
    } catch (const std::exception& error) {
        qan::puttext(stderr, std::string("qan-setup-tool: stopped by an internal error: ") + error.what() + "\n");
    } catch (...) {
        qan::puttext(stderr, "qan-setup-tool: stopped by an internal error\n");
    }
    // What escapes a run: no mode's own status fits it.
    return static_cast<int>(qan::Outcome::internal);
}
