// Removes a test's folder with the read-only files the archive leaves in
// it, which Windows will not delete as they are.
#pragma once

#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace qan::test {

inline void removetree(const std::filesystem::path& folder) {
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
        if (entry->is_regular_file(error)) removefile(entry->path());
    std::filesystem::remove_all(folder, error);
}

}  // namespace qan::test
