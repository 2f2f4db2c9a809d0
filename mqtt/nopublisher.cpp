// The Windows build has no MQTT library yet: it publishes nothing, and
// says so once a host is set.
#include "mqtt/systempublisher.h"

namespace qan {

std::unique_ptr<Publisher> makesystempublisher() { return nullptr; }

}  // namespace qan
