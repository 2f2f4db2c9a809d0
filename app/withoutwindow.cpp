#include "app/withoutwindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSysInfo>
#include <QThread>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "core/state.h"
#include "i18n/catalogue.h"
#include "link/qtport.h"
#include "mqtt/systempublisher.h"
#include "platform/endsignals.h"
#include "platform/qtclock.h"
#include "settings/settings.h"
#include "ui/log.h"

namespace qan {

int runwithoutwindow(int argc, char** argv, const RunOptions& options) {
    // QtCore alone: the serial port needs its events, nothing needs a display.
    QCoreApplication application(argc, argv);
    // A logout, a shutdown or Ctrl+C stops the run the way Exit does.
    bool stop = false;
    if (!onendsignals([&stop] { stop = true; })) std::fputs("end signals not caught\n", stderr);
    // Standard output is for the paths of the files written.
    takedebuglines([](const std::string&) {});
    State s;
    loadsettings(s);
    selectcatalogue(s.settings.get("language"));
    QtClock clock;
    s.clock = &clock;
    s.makeport = makeqtport;
    s.listportnames = listportnames;
    // Driven by the pauses' event dispatch, as the port is.
    const std::unique_ptr<Publisher> publisher = options.readdata ? makesystempublisher() : nullptr;
    s.publisher = publisher.get();
    s.pcname = QSysInfo::machineHostName().toStdString();
    RunPlatform platform;
    platform.pause = [](std::chrono::milliseconds duration) {
        QCoreApplication::processEvents();
        QThread::msleep(static_cast<unsigned long>(duration.count()));
    };
    platform.terminal = isatty(fileno(stderr)) != 0;
    // A signal arrives through Qt's event dispatch, which a call that holds
    // up the loop (a record cut off, a scan on a busy line) does not reach:
    // the look for a stop dispatches, every few milliseconds, as the window's does.
    QElapsedTimer looked;
    platform.stop = [&stop, &looked] {
        if (!stop && (!looked.isValid() || looked.hasExpired(20))) {
            QCoreApplication::processEvents();
            looked.start();
        }
        return stop;
    };
    return rununattended(s, options, platform);
}

}  // namespace qan
