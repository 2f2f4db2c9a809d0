#include "i18n/translate.h"

#include <boost/locale/message.hpp>

#include "i18n/active.h"

namespace qan {

std::string translate(const std::string& text) {
    const std::optional<std::locale>& catalogue = activecatalogue();
    // The empty key is the catalogue's header in gettext, never a text.
    if (!catalogue || text.empty()) return text;
    return boost::locale::translate(text).str(*catalogue);
}

}  // namespace qan
