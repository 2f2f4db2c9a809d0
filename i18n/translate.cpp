#include "i18n/translate.h"

namespace qan {

std::string translate(const std::string& text) { return text; }

}  // namespace qan
