// The statistics of a large journal as the chart window asks for them:
// the file read, its rows parsed, every group computed with check-weighing
// and the histogram of the largest group. Prints the median and the worst of
// the runs against the target of 200 ms.
//   qan-bench-statistics [--rows N] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/state.h"
#include "platform/files.h"
#include "records/csv.h"
#include "statistics/statistics.h"

namespace {

// Print rows of four scales with weights of two decimals around 25 kg, and
// every tenth weighing added into a series closed by its Total, as a day's
// journal at a filling line has them.
std::string journal(std::size_t rows) {
    std::vector<qan::Row> lines;
    lines.reserve(rows);
    unsigned seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    while (lines.size() < rows) {
        const std::string scale = "0" + std::to_string((next() >> 16) % 4 + 1);
        const unsigned hundredths = 2450 + (next() >> 16) % 100;
        const std::string weight =
            std::to_string(hundredths / 100) + "." + std::to_string(hundredths % 100 / 10) + std::to_string(hundredths % 10);
        if (lines.size() % 10 == 9 && lines.size() + 3 <= rows) {
            lines.push_back(qan::splitfields("2027-01-04 10:00:00 " + scale + " 50.00"));
            lines.push_back(qan::splitfields("  1 " + weight));
            lines.push_back(qan::splitfields("  2 " + weight));
        } else {
            lines.push_back(qan::splitfields("2027-01-04 10:00:00 " + scale + " " + weight + " 0.00"));
        }
    }
    return qan::csvbytes(lines);
}

double milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t rows = 100000, runs = 15;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::size_t value = std::strtoul(argv[i + 1], nullptr, 10);
        if (option == "--rows" && value > 0) {
            rows = value;
        } else if (option == "--runs" && value > 0) {
            runs = value;
        } else {
            std::fprintf(stderr, "usage: qan-bench-statistics [--rows N] [--runs N]\n");
            return 2;
        }
    }
    if (argc % 2 == 0) {
        std::fprintf(stderr, "usage: qan-bench-statistics [--rows N] [--runs N]\n");
        return 2;
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qan-bench-statistics-" + std::to_string(::getpid()));
    const std::filesystem::path path = folder / "QAN.csv";
    int status = 0;
    try {
        std::filesystem::create_directories(folder);
        qan::replacefile(path, journal(rows));
        qan::State s;
        s.settings["unit"] = "kg";
        const qan::CheckSettings check = qan::checksettings(
            "<checktarget>25.00</checktarget><checklower>0.40</checklower><checkupper>0.40</checkupper>");
        std::vector<double> took;
        std::size_t weighings = 0, groups = 0, bins = 0;
        for (std::size_t run = 0; run < runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const qan::Sample sample = qan::filesample(s, path);
            const qan::Statistics result = qan::statistics(sample, check);
            const auto largest = std::max_element(result.groups.begin(), result.groups.end(),
                                                  [](const auto& a, const auto& b) { return a.count < b.count; });
            bins = largest == result.groups.end() ? 0 : qan::histogram(sample, *largest).size();
            took.push_back(milliseconds(std::chrono::steady_clock::now() - start));
            weighings = sample.weighings.size();
            groups = result.groups.size();
        }
        std::sort(took.begin(), took.end());
        std::printf("statistics of a %zu-row journal (%zu weighings, %zu groups, %zu bins), %zu runs: "
                    "median %.1f ms, worst %.1f ms (target: at most 200 ms)\n",
                    rows, weighings, groups, bins, runs, took[took.size() / 2], took.back());
        if (took[took.size() / 2] > 200) status = 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qan-bench-statistics: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (std::fflush(stdout) != 0) status = 1;
    return status;
}
