#include "records/outputfiles.h"

#include <system_error>

#include "core/constants.h"
#include "platform/files.h"

namespace qan {

std::filesystem::path outputpath(const std::string& folder, const std::string& name) {
    return utf8path(folder) / utf8path(name);
}

std::filesystem::path writenewfile(const std::string& folder, const std::string& stem, const std::string& tail,
                                   std::string_view bytes,
                                   const std::function<void(const std::filesystem::path&)>& trying) {
    // A checksum file left by a file since removed keeps its name taken: the
    // new file's own checksum file could not be made. A name taken already
    // is passed over here, so `trying` hears of another only when a file
    // appears meanwhile.
    int skipped = 0;
    return createfile(bytes, [&](int number) {
        for (;; ++skipped) {
            const int n = number + skipped;
            const std::filesystem::path path =
                outputpath(folder, n == 1 ? stem + tail : stem + "-" + std::to_string(n) + tail);
            std::error_code error;
            if (std::filesystem::exists(utf8path(utf8text(path) + std::string(checksumtail)), error) ||
                std::filesystem::exists(path, error))
                continue;
            if (trying) trying(path);
            return path;
        }
    });
}

}  // namespace qan
