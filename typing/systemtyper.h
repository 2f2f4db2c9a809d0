// The platform's Typer.
#pragma once

#include <memory>

#include "typing/typer.h"

namespace qan {

// Connects to nothing yet: that waits for the first use.
std::unique_ptr<Typer> makesystemtyper();

}  // namespace qan
