// A text table that keeps its keys in the order they were first set,
// so the settings file is written back in the order it was read.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qan {

class Table {
public:
    using Item = std::pair<std::string, std::string>;

    // The value of `key`, appended empty at the end when the key is new.
    std::string& operator[](const std::string& key) {
        for (auto& item : items_)
            if (item.first == key) return item.second;
        return items_.emplace_back(key, std::string{}).second;
    }

    const std::string* find(const std::string& key) const {
        for (const auto& item : items_)
            if (item.first == key) return &item.second;
        return nullptr;
    }

    // The value of `key`, or "" when it is not set.
    std::string get(const std::string& key) const {
        const std::string* value = find(key);
        return value ? *value : std::string{};
    }

    void erase(const std::string& key) {
        std::erase_if(items_, [&key](const Item& item) { return item.first == key; });
    }

    const std::vector<Item>& items() const { return items_; }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    bool operator==(const Table&) const = default;

private:
    std::vector<Item> items_;
};

}  // namespace qan
