// The topics and the JSON of what goes to the site's broker; the guide
// documents each field. Weights are the texts the files hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/row.h"

namespace qan {

struct Download;

// Why `prefix` cannot begin the topics published to (catalogue key), or
// empty: not empty, no "+", "#" or NUL, not beginning with "$", UTF-8.
std::string prefixfault(const std::string& prefix);
// PREFIX/SCALE/KIND.
std::string topic(const std::string& prefix, const std::string& scale, std::string_view kind);

// Home Assistant's MQTT discovery: the config of the sensor of `scale`, and
// the topic it goes to. The ids come from the prefix, so they stay the same
// across runs and differ between PCs.
std::string discoverytopic(const std::string& prefix, const std::string& scale);
std::string discoverymessage(const std::string& prefix, const std::string& scale, const std::string& unit);

// Unique across runs and PCs: the run's random part, then its count.
std::string messageid(const std::string& run, std::uint64_t count);

// A journal row as written to its file, with its number in this run.
std::string journalmessage(const std::string& id, std::size_t number, const Row& row);
// A download or rescue file: its name, counts, checksum and rows.
std::string downloadmessage(const std::string& id, const Download& download, const std::vector<Row>& rows);
// A row of the archive log for a delete.
std::string deletemessage(const std::string& id, const Row& archiverow);

}  // namespace qan
