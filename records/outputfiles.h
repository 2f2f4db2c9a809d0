// Where the CSV files go: names in the operator's output folder.
#pragma once

#include <filesystem>
#include <string>

namespace qan {

// `name` inside `folder`, joined with the platform's separator.
std::filesystem::path outputpath(const std::string& folder, const std::string& name);

// The first of <stem><tail>, <stem>-2<tail>, <stem>-3<tail>, ... in `folder`
// that does not exist yet, so no earlier file is ever replaced.
std::filesystem::path freepath(const std::string& folder, const std::string& stem, const std::string& tail);

}  // namespace qan
