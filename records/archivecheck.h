// The check of the output folder: every download and rescue file against
// its checksum file and the archive log, and the log's chain.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qan {

struct State;
struct ArchiveCheck;

// Checks `folder`; files that cannot be read are findings, not failures.
// `stop` is asked between the pieces read: when it says stop the check ends
// there, as far as it came.
ArchiveCheck checkarchive(const std::string& folder, const std::function<bool()>& stop = {});

// Whether everything checked is intact and the chain is whole.
bool allintact(const ArchiveCheck& check);

// The report, file by file, then the log; in the run's language.
std::vector<std::string> checkreport(const ArchiveCheck& check);

// The menu's check of the output folder: into the state record and the log.
void action_checkarchive(State& s);

}  // namespace qan
