// The runs without a window on the real platform: no display is needed.
#pragma once

#include "app/unattended.h"

namespace qan {

int runwithoutwindow(int argc, char** argv, const RunOptions& options);

}  // namespace qan
