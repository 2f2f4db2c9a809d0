#include "records/outputfiles.h"

#include "platform/files.h"

namespace qan {

std::filesystem::path outputpath(const std::string& folder, const std::string& name) {
    return utf8path(folder) / utf8path(name);
}

std::filesystem::path writenewfile(const std::string& folder, const std::string& stem, const std::string& tail,
                                   std::string_view bytes) {
    return createfile(bytes, [&](int number) {
        return outputpath(folder, number == 1 ? stem + tail : stem + "-" + std::to_string(number) + tail);
    });
}

}  // namespace qan
