// SIGINT and SIGTERM for a run without a window: they only raise a flag,
// which the run looks at between its steps, so it stops the way Exit does.
#pragma once

namespace qan {

void catchstopsignals();
bool stoprequested();

}  // namespace qan
