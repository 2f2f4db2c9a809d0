#include "platform/qtclock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace qan {

// The handlers' waits (up to the second a Print shows its text) keep the
// loop's sockets served and the window painted; the operator's input stays
// queued for the loop, which takes it in order.
void QtClock::sleep(std::chrono::milliseconds duration) {
    if (!QCoreApplication::instance()) {
        QThread::msleep(static_cast<unsigned long>(duration.count()));
        return;
    }
    const QDeadlineTimer deadline(duration, Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        QEventLoop wait;
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()),
                           Qt::PreciseTimer, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

std::chrono::milliseconds QtClock::uptime() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

std::tm QtClock::localtime() {
    const QDateTime now = QDateTime::currentDateTime();
    std::tm time{};
    time.tm_year = now.date().year() - 1900;
    time.tm_mon = now.date().month() - 1;
    time.tm_mday = now.date().day();
    time.tm_hour = now.time().hour();
    time.tm_min = now.time().minute();
    time.tm_sec = now.time().second();
    time.tm_isdst = -1;
    return time;
}

}  // namespace qan
