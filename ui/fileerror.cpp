#include "ui/fileerror.h"

#include <cerrno>
#include <system_error>

#include "i18n/translate.h"
#include "ui/log.h"

namespace qan {

namespace {

const char* cause(const std::exception& error) {
    const auto* failure = dynamic_cast<const std::system_error*>(&error);
    if (!failure) return nullptr;
    const std::error_condition condition = failure->code().default_error_condition();
    if (condition.category() != std::generic_category()) return nullptr;
    switch (condition.value()) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return "the disk is full";
    case EACCES:
    case EPERM:
    case EROFS: return "the folder or the file is read-only";
    case ENOENT:
    case ENOTDIR: return "the folder does not exist";
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return "the file is open in another program";
    default: return nullptr;
    }
}

}  // namespace

std::string withcause(const std::string& text, const std::exception& error) {
    const char* known = cause(error);
    return known ? text + ": " + translate(known) : text;
}

void fileerror(State& s, const std::exception& error) {
    log(s, withcause(translate("File-Error"), error));
    debug("File-Error");
    debug(error.what());
}

}  // namespace qan
