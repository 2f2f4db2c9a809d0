// Choosing the one message catalogue of a run.
#pragma once

#include <functional>
#include <string>

namespace qan {

// Told what became of a selection, in one diagnostic line: the file taken,
// or why the keys are used.
using CatalogueReport = std::function<void(const std::string&)>;

// Makes locale/<language>/LC_MESSAGES/qan-com.mo in the working folder the
// active catalogue. A missing or unreadable one leaves the English keys.
void selectcatalogue(const std::string& language, const CatalogueReport& report = {});

}  // namespace qan
