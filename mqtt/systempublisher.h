// The platform's Publisher.
#pragma once

#include <memory>

#include "mqtt/publisher.h"

namespace qan {

// Connects to nothing until asked to.
std::unique_ptr<Publisher> makesystempublisher();

}  // namespace qan
