// --set-password NAME: a password for the settings to name, such as the
// broker's, kept by the system's secret store and never in the settings file.
#pragma once

#include <string>

namespace qan {

// Reads the password from standard input (one line; an empty one removes
// it) and stores it under `name`, where no Secret Service runs in the file
// that the setting mqttpasswordfile names. Prints nothing but a failure's
// cause on standard error; returns the exit status.
int setpassword(const std::string& name);

}  // namespace qan
