// The platform's Endpoint.
#pragma once

#include <memory>

#include "endpoint/endpoint.h"

namespace qan {

struct State;

// Listens on nothing until asked to; serves what `s` holds.
std::unique_ptr<Endpoint> makesystemendpoint(const State& s);

}  // namespace qan
