#include "platform/numberformat.h"

#include <QLocale>

namespace qan {

char systemdecimalpoint() { return QLocale::system().decimalPoint() == QLatin1Char(',') ? ',' : '.'; }

}  // namespace qan
