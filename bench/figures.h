// What the benchmarks compute their figures with.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qan::bench {

// The value `p` per cent of `values` lie at or below (nearest rank); 0 for none.
double percentile(std::vector<double> values, double p);

// User and system time of a process, all its threads, in seconds.
double cpuseconds(pid_t pid);

// The machine's load average over the last minute, "1.3".
std::string loadaverage();

}  // namespace qan::bench
