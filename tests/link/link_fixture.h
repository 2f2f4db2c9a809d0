// The core fixture for the link's tests, with live frames to feed it.
#pragma once

#include "tests/support/core_fixture.h"
#include "tests/support/frames.h"

namespace qan::test {

class LinkTest : public CoreTest {};

}  // namespace qan::test
