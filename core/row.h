// One row of a CSV file, field by field.
#pragma once

#include <string>
#include <vector>

namespace qan {

using Row = std::vector<std::string>;

}  // namespace qan
