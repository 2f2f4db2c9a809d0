// The scheduled download with its delete over a damaging line, for a fixed
// set of seeded inputs.
#include <gtest/gtest.h>

#include <random>
#include <unistd.h>

#include "tests/support/readexchange.h"
#include "tests/support/removetree.h"

namespace qan::test {
namespace {

TEST(ReadExchangeTest, NoLossPassesForACleanDownload) {
    const auto scratch = std::filesystem::temp_directory_path() / ("qan-readexchange-" + std::to_string(::getpid()));
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> byte(0, 255);
    // Every file is synced to the disk, which Wine makes slower still.
#ifdef _WIN32
    constexpr int trials = 100;
#else
    constexpr int trials = 1000;
#endif
    for (int trial = 0; trial < trials; ++trial) {
        std::vector<std::uint8_t> input(1 + random() % 96);
        for (auto& b : input) b = static_cast<std::uint8_t>(byte(random));
        const auto folder = scratch / std::to_string(trial);
        ReadExchange exchange(input.data(), input.size(), folder);
        const Broken broken = exchange.run();
        ASSERT_EQ(broken, nullptr) << "trial " << trial << ": " << broken << "\n"
                                   << exchange.detail << exchange.trace << "(input: " << ::testing::PrintToString(input)
                                   << ")";
        removetree(folder);
    }
    removetree(scratch);
}

}  // namespace
}  // namespace qan::test
