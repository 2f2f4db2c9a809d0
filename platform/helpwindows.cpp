#include "platform/help.h"

namespace qan {

const char* const platformhelp = R"(The program works in the folder it is started in: the settings file
qan-com.xml, the catalogues in locale\ and the icon qan.ico are there, and
its CSV files go there unless another folder is chosen. The Start menu
entry of the installed program starts it in %USERPROFILE%\QAN-Setup-Tool,
made on first start; the portable program works in the folder it was
unpacked into.

Serial ports are named COM1, COM3 and so on; Device Manager, under Ports
(COM & LPT), shows the number of each.
)";

}  // namespace qan
