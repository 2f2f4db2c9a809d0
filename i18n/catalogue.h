// Choosing the one message catalogue of a run.
#pragma once

#include <string>

namespace qan {

// Makes locale/<language>/LC_MESSAGES/qan-com.mo in the working folder the
// active catalogue. A missing or unreadable one leaves the English keys.
void selectcatalogue(const std::string& language);

}  // namespace qan
