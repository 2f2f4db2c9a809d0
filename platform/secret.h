// Secrets of this user, such as the broker's password, kept where the system
// keeps them and never in the settings file: on Windows the Credential
// Manager (a generic credential "QAN-Setup-Tool/NAME", persisted for this
// machine), on Linux the Secret Service (libsecret, loaded only when a secret
// is asked for). Where no Secret Service can be had (no session bus, no
// libsecret, the call fails), `fallbackfile` holds the one secret instead: a
// regular file of this user's that no one else may read or write. Windows
// never uses it.
#pragma once

#include <optional>
#include <string>

namespace qan {

// The secret stored under `name` for this user, or nothing; `problem` says why
// nothing when that is not simply "none stored".
std::optional<std::string> readsecret(const std::string& name, std::string& problem,
                                      const std::string& fallbackfile = {});

// Stores (or with an empty value removes) it; throws with the cause.
void writesecret(const std::string& name, const std::string& value, const std::string& fallbackfile = {});

}  // namespace qan
