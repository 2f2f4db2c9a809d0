// Where the CSV files go: names in the operator's output folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qan {

// `name` inside `folder`, joined with the platform's separator.
std::filesystem::path outputpath(const std::string& folder, const std::string& name);

// Writes `bytes` into a new file <stem><tail> in `folder`, or <stem>-2<tail>,
// <stem>-3<tail>, ... when that or its checksum file exists, so no earlier
// file is ever replaced; returns its path. `trying`, when given, hears each
// name before the file may take it, so what tells of the file can be kept
// first.
std::filesystem::path writenewfile(const std::string& folder, const std::string& stem, const std::string& tail,
                                   std::string_view bytes,
                                   const std::function<void(const std::filesystem::path&)>& trying = {});

}  // namespace qan
