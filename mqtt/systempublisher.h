// The platform's Publisher.
#pragma once

#include <memory>

#include "mqtt/publisher.h"

namespace qan {

// Connects to nothing until asked to; none where this build has no MQTT
// library (Windows, for now).
std::unique_ptr<Publisher> makesystempublisher();

}  // namespace qan
