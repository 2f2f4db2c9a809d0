#include "i18n/translate.h"

#include "i18n/active.h"

namespace qan {

std::string translate(const std::string& text) {
    const std::optional<Catalogue>& catalogue = activecatalogue().entries;
    if (!catalogue) return text;
    const auto found = catalogue->find(text);
    return found == catalogue->end() ? text : found->second;
}

}  // namespace qan
