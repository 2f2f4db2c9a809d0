#include "platform/restart.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qan {

void restartprocess(const std::vector<std::string>& arguments) {
#ifdef _WIN32
    // Windows has no exec that keeps the process: start the new run, then leave.
    QStringList rest;
    for (std::size_t i = 1; i < arguments.size(); ++i) rest << QString::fromStdString(arguments[i]);
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), rest))
        throw std::runtime_error("cannot start a new run");
    std::exit(0);
#else
    // The new run starts with empty buffers: what this one wrote must be out first.
    std::fflush(stdout);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    ::execv(self.c_str(), argv.data());
    throw std::runtime_error("cannot start a new run");
#endif
}

}  // namespace qan
