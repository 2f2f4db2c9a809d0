#include "platform/help.h"

namespace qan {

const char* const platformhelp = R"(The program works in the folder it is started in: the settings file
qan-com.xml, the catalogues in locale/ and the icon qan.ico are there, and
its CSV files go there unless another folder is chosen. The installed
command qan-setup-tool starts it in ~/QAN-Setup-Tool, made on first start.

Serial ports are device names such as /dev/ttyUSB0 or /dev/ttyACM0; opening
one needs membership of the dialout group. See qan-setup-tool(1).
)";

}  // namespace qan
