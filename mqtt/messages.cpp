#include "mqtt/messages.h"

#include "core/state.h"
#include "endpoint/json.h"
#include "endpoint/utf8.h"
#include "platform/hash.h"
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

// Home Assistant takes ids of letters, digits, "_" and "-" only.
std::string idtext(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) c = '_';
    return out;
}

// Two prefixes the sanitising makes alike ("halle 2" and "halle_2", or two
// names that differ in an umlaut alone) still get two ids: the prefix's hash.
std::string nodeid(const std::string& prefix) { return idtext(prefix) + "_" + sha256hex(prefix).substr(0, 8); }

std::string objectid(const std::string& scale) { return "scale_" + idtext(scale); }

// The units Home Assistant's weight class accepts; a tonne is none of them.
bool weightunit(const std::string& unit) {
    for (const char* accepted : {"kg", "g", "mg", "\xC2\xB5g", "oz", "lb", "st"})
        if (unit == accepted) return true;
    return false;
}

}  // namespace

std::string discoverytopic(const std::string& prefix, const std::string& scale) {
    return "homeassistant/sensor/" + nodeid(prefix) + "/" + objectid(scale) + "/config";
}

std::string discoverymessage(const std::string& prefix, const std::string& scale, const std::string& unit) {
    const std::string node = nodeid(prefix);
    std::string out = "{\"name\":" + jsonstring("Scale " + scale) +
                      ",\"unique_id\":" + jsonstring(node + "_" + objectid(scale)) +
                      ",\"state_topic\":" + jsonstring(topic(prefix, scale, "weight")) +
                      ",\"value_template\":\"{{ value_json.weight }}\"";
    if (!unit.empty()) out += ",\"unit_of_measurement\":" + jsonstring(unit);
    if (weightunit(unit)) out += ",\"device_class\":\"weight\"";
    return out + ",\"state_class\":\"measurement\",\"availability_topic\":" + jsonstring(prefix + "/status") +
           ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\",\"device\":{\"identifiers\":[" +
           jsonstring(node) + "],\"name\":" + jsonstring(prefix) + "}}";
}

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
