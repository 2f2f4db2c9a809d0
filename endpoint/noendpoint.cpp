#include "endpoint/systemendpoint.h"

namespace qan {

std::unique_ptr<Endpoint> makesystemendpoint(const State&) { return nullptr; }

}  // namespace qan
