#include "records/outputfiles.h"

#include <system_error>

#include "platform/files.h"

namespace qan {

std::filesystem::path outputpath(const std::string& folder, const std::string& name) {
    return utf8path(folder) / utf8path(name);
}

std::filesystem::path freepath(const std::string& folder, const std::string& stem, const std::string& tail) {
    std::filesystem::path path = outputpath(folder, stem + tail);
    std::error_code error;
    for (int number = 2; std::filesystem::exists(path, error); ++number)
        path = outputpath(folder, stem + "-" + std::to_string(number) + tail);
    return path;
}

}  // namespace qan
