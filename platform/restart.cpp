#include "platform/restart.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <stdexcept>

namespace qan {

void restartprocess(const std::vector<std::string>& arguments) {
    // The new run starts with empty buffers: what this one wrote must be out first.
    std::fflush(stdout);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    ::execv(self.c_str(), argv.data());
    throw std::runtime_error("cannot start a new run");
}

}  // namespace qan
