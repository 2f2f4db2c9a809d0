// The scheduled download with its delete over a line that damages the
// scale's output: the input picks the records, the damage, the scale's end,
// its answer to the delete and a stop (see tests/support/readexchange.h for
// the invariants).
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
