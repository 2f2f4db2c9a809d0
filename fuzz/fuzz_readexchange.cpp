// The read exchange over a line that damages the scale's memory output: the
// input picks the records, the damage and the scale's end (see
// tests/support/readexchange.h for the invariants).
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "fuzz/harness.h"
#include "tests/support/readexchange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qan::fuzz::catchlines();
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qan-fuzz-readexchange-" + std::to_string(::getpid()));
    qan::test::ReadExchange exchange(data, size, folder);
    const qan::test::Broken broken = exchange.run();
    std::filesystem::remove_all(folder);
    qan::fuzz::require(broken == nullptr, broken ? broken : "");
    return 0;
}
