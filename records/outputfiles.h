// Where the CSV files go: names in the operator's output folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qan {

// `name` inside `folder`, joined with the platform's separator.
std::filesystem::path outputpath(const std::string& folder, const std::string& name);

// Writes `bytes` into a new file <stem><tail> in `folder`, or <stem>-2<tail>,
// <stem>-3<tail>, ... when that or its checksum file exists, so no earlier
// file is ever replaced; returns its path.
std::filesystem::path writenewfile(const std::string& folder, const std::string& stem, const std::string& tail,
                                   std::string_view bytes);

}  // namespace qan
