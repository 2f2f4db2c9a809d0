#include "mqtt/messages.h"

#include "core/state.h"
#include "endpoint/json.h"
#include "endpoint/utf8.h"
#include "platform/files.h"
#include "records/csv.h"

namespace qan {

namespace {

std::string array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out + "]";
}

std::string fields(const Row& row) {
    std::vector<std::string> quoted;
    for (const std::string& field : row) quoted.push_back(jsonstring(field));
    return array(quoted);
}

// The row as its file holds it, without the line end.
std::string line(const Row& row) {
    std::string bytes = csvbytes({row});
    bytes.resize(bytes.size() - 2);
    return jsonstring(bytes);
}

}  // namespace

std::string prefixfault(const std::string& prefix) {
    if (prefix.empty()) return "the topic prefix is empty";
    if (prefix.find_first_of(std::string_view("+#\0", 3)) != std::string::npos)
        return "the topic prefix holds \"+\", \"#\" or a NUL character";
    if (prefix.front() == '$') return "the topic prefix begins with \"$\"";
    if (!validutf8(prefix)) return "the topic prefix is no UTF-8 text";
    return "";
}

std::string topic(const std::string& prefix, const std::string& scale, std::string_view kind) {
    return prefix + "/" + scale + "/" + std::string(kind);
}

std::string messageid(const std::string& run, std::uint64_t count) { return run + "-" + std::to_string(count); }

std::string journalmessage(const std::string& id, std::size_t number, const Row& row) {
    return "{\"id\":" + jsonstring(id) + ",\"row\":" + std::to_string(number) + ",\"fields\":" + fields(row) +
           ",\"line\":" + line(row) + "}";
}

std::string downloadmessage(const std::string& id, const Download& download, const std::vector<Row>& rows) {
    std::vector<std::string> lines;
    for (const Row& row : rows) lines.push_back(line(row));
    return "{\"id\":" + jsonstring(id) + ",\"file\":" + jsonstring(utf8text(utf8path(download.file).filename())) +
           ",\"rescued\":" + (download.rescued ? "true" : "false") + ",\"rows\":" + std::to_string(download.rows) +
           ",\"trash\":" + std::to_string(download.trash) + ",\"sha256\":" + jsonstring(download.sha256) +
           ",\"lines\":" + array(lines) + "}";
}

std::string deletemessage(const std::string& id, const Row& archiverow) {
    return "{\"id\":" + jsonstring(id) + ",\"fields\":" + fields(archiverow) + ",\"line\":" + line(archiverow) + "}";
}

}  // namespace qan
