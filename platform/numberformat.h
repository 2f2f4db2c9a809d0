// How the system writes numbers.
#pragma once

namespace qan {

// The decimal separator of the system's locale: '.' or ','. A locale with
// another one gets '.'.
char systemdecimalpoint();

}  // namespace qan
