// The catalogue of the run, shared by selectcatalogue and translate.
#pragma once

#include <locale>
#include <optional>

namespace qan {

// A locale carrying the run's messages; none while the keys are used as they are.
std::optional<std::locale>& activecatalogue();

}  // namespace qan
