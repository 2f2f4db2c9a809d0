// The messages waiting for the site's broker, as the state record holds
// them (mqtt/outbox.h keeps them on disk).
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <string>

namespace qan {

struct OutboxMessage {
    std::string id;
    std::string topic;
    std::string payload;
    bool handed = false;  // given to the publisher on this connection; not kept on disk
};

struct Outbox {
    std::filesystem::path path;
    std::deque<OutboxMessage> waiting;  // in the order they were queued
    std::size_t waitingbytes = 0;       // their rows' size in the file
    std::size_t filebytes = 0;          // the file's size as this run knows it
    std::size_t otherbytes = 0;         // rows it holds that this run cannot drop: other runs' waiting ones
    std::size_t limit = 0;              // messages waiting at most
};

}  // namespace qan
