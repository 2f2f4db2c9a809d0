#include "i18n/catalogue.h"

namespace qan {

// Filled in by the catalogue work.
void selectcatalogue(const std::string&) {}

}  // namespace qan
