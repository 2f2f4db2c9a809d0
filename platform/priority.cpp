#include "platform/priority.h"

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace qan {

void runinbackground() {
#ifdef __linux__
    // On Linux the nice value belongs to the thread. Ten, not the lowest: a
    // busy machine still finishes the work soon, and the exit waits for it.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
#endif
}

}  // namespace qan
