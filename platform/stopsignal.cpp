#include "platform/stopsignal.h"

#include <csignal>

namespace qan {

namespace {

volatile std::sig_atomic_t stop = 0;

extern "C" void onstop(int) { stop = 1; }

}  // namespace

void catchstopsignals() {
    std::signal(SIGINT, onstop);
    std::signal(SIGTERM, onstop);
}

bool stoprequested() { return stop != 0; }

}  // namespace qan
