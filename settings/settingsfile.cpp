#include "settings/settingsfile.h"

#include <pugixml.hpp>

#include <stdexcept>

namespace qan {

namespace {

// Comments, processing instructions and a lone blank text survive in the
// extended section, which is written back as it was read.
constexpr unsigned parseoptions =
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_ws_pcdata_single;

// The declaration may name any encoding; the text is UTF-8 by now.
pugi::xml_parse_result parse(pugi::xml_document& document, const std::string& text, unsigned options) {
    return document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
}

int countchildren(const pugi::xml_node& node, const char* name = nullptr) {
    int count = 0;
    for (const pugi::xml_node& child : node.children())
        if (child.type() == pugi::node_element && (!name || std::string(child.name()) == name)) ++count;
    return count;
}

void note(std::string& problem, const std::string& what) {
    if (!problem.empty()) problem += "; ";
    problem += what;
}

// The element's text, or nothing when it holds elements of its own.
bool plaintext(const pugi::xml_node& element, std::string& value) {
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() == pugi::node_element) return false;
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) value += child.value();
    }
    return true;
}

void readbasic(const pugi::xml_node& basic, SettingsContent& content) {
    for (const pugi::xml_node& element : basic.children()) {
        if (element.type() != pugi::node_element) continue;
        const std::string key = element.name();
        std::string value;
        if (content.basic.find(key)) {
            note(content.problem, "repeated element " + key);
        } else if (!plaintext(element, value)) {
            note(content.problem, "element " + key + " holds elements");
        } else {
            content.basic[key] = value;
        }
    }
}

// Into a string without a string stream: no stream is made anywhere at
// start-up, which spares setting up the locale facets.
struct TextWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
};

std::string innerxml(const pugi::xml_node& node) {
    TextWriter writer;
    for (const pugi::xml_node& child : node.children()) child.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.text;
}

}  // namespace

SettingsContent parsesettings(const std::string& text) {
    SettingsContent content;
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = parse(document, text, parseoptions);
    if (!parsed) {
        content.problem = std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset);
        return content;
    }
    const pugi::xml_node root = document.document_element();
    if (std::string(root.name()) != "settings" || countchildren(document) != 1) {
        content.problem = "the document is not one settings element";
        return content;
    }
    for (const pugi::xml_node& child : root.children()) {
        const std::string name = child.name();
        if (child.type() == pugi::node_element && name != "basic" && name != "extended")
            note(content.problem, "unknown element " + name);
    }
    for (const char* section : {"basic", "extended"}) {
        const int count = countchildren(root, section);
        if (count == 0) note(content.problem, std::string("no ") + section + " section");
        if (count > 1) note(content.problem, std::string("repeated ") + section + " section");
    }
    readbasic(root.child("basic"), content);
    content.extended = innerxml(root.child("extended"));
    return content;
}

std::optional<std::string> extendedsetting(const std::string& extended, const std::string& key) {
    pugi::xml_document document;
    if (!parse(document, "<extended>" + extended + "</extended>", parseoptions)) return std::nullopt;
    std::string value;
    const pugi::xml_node element = document.document_element().child(key.c_str());
    if (!element || !plaintext(element, value)) return std::nullopt;
    return value;
}

std::string withextendedsetting(const std::string& extended, const std::string& key, const std::string& value) {
    pugi::xml_document document;
    if (!parse(document, "<extended>" + extended + "</extended>", parseoptions) || countchildren(document) != 1)
        throw std::runtime_error("the extended section is not well-formed");
    pugi::xml_node section = document.document_element();
    pugi::xml_node element = section.child(key.c_str());
    if (!element) element = section.append_child(key.c_str());
    while (element.first_child()) element.remove_child(element.first_child());
    element.text().set(value.c_str());
    return innerxml(section);
}

std::string settingsdocument(const Table& basic, const std::string& extended, const std::string& encoding) {
    // The extended section is parsed in its place, as it was read, and not
    // copied: a lone blank text and an empty instruction survive only so.
    pugi::xml_document document;
    const bool wellformed =
        parse(document, "<settings><extended>" + extended + "</extended></settings>", parseoptions) &&
        countchildren(document) == 1 && !document.first_child().first_child().next_sibling();
    if (!wellformed) throw std::runtime_error("the extended section is not well-formed");
    pugi::xml_node section = document.document_element().prepend_child("basic");
    for (const auto& [key, value] : basic.items()) section.append_child(key.c_str()).text().set(value.c_str());
    // Other XML tools go by the declaration; this program reads by the platform's encoding.
    pugi::xml_node declaration = document.prepend_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = encoding.c_str();

    TextWriter writer;
    document.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
    return writer.text;
}

}  // namespace qan
