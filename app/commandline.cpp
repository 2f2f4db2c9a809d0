#include "app/commandline.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "app/buildinfo.h"

namespace qan {

namespace {

const char* const helptext = R"(Usage: qan-setup-tool [--help | --version]

Opens the window of QAN-Setup-Tool: the live weight of a scale on a serial
scale link, remote tare and zero, the weighing journal and the download of
the scale's memory into CSV files.

The program works in the folder it is started in: the settings file
qan-com.xml, the catalogues in locale/ and the icon qan.ico are there, and
its CSV files go there unless another folder is chosen. The installed
command qan-setup-tool starts it in ~/QAN-Setup-Tool, made on first start.

Serial ports are device names such as /dev/ttyUSB0 or /dev/ttyACM0; opening
one needs membership of the dialout group. See qan-setup-tool(1).
)";

}  // namespace

std::optional<int> answeroption(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const std::string_view option = argv[1];
    if (option == "--help")
        std::fputs(helptext, stdout);
    else if (option == "--version")
        std::printf("qan-setup-tool %.*s\n", static_cast<int>(programversion.size()), programversion.data());
    else
        return std::nullopt;
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace qan
