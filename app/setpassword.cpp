#include "app/setpassword.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "app/exitstatus.h"
#include "core/constants.h"
#include "platform/console.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/secret.h"
#include "settings/settingsfile.h"

namespace qan {

namespace {

// The file the settings name for a system without a Secret Service; what
// kept them from being read goes to `problem`, told only when it matters.
std::string fallbackfile(std::string& problem) {
    const std::filesystem::path path = utf8path(settingsfile);
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return {};
    try {
        const SettingsContent content = parsesettings(fromnative(readfile(path)));
        if (!content.problem.empty()) problem = std::string(settingsfile) + " not read whole: " + content.problem;
        return content.basic.get("mqttpasswordfile");
    } catch (const std::exception& cause) {
        problem = std::string(settingsfile) + " cannot be read: " + cause.what();
        return {};
    }
}

int fail(const std::string& why) {
    puttext(stderr, "qan-setup-tool: " + why + "\n");
    return static_cast<int>(Outcome::password);
}

}  // namespace

int setpassword(const std::string& name) {
    std::string password;
    try {
        if (!readhiddenline(password)) return fail("no password on standard input");
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    std::string problem;
    const std::string file = fallbackfile(problem);
    try {
        writesecret(name, password, file);
    } catch (const std::exception& error) {
        return fail(std::string("the password is not stored: ") + error.what() +
                    (problem.empty() ? "" : "; " + problem));
    }
    return 0;
}

}  // namespace qan
