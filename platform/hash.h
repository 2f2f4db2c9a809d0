// The SHA-256 of the archive's files and rows, and the SHA-1 of the
// WebSocket handshake.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qan {

// The SHA-256 of `bytes` as 64 lower-case hex digits, the form sha256sum
// and Get-FileHash (after lower-casing) print.
std::string sha256hex(std::string_view bytes);

// The same of bytes that come piece by piece, such as a file too large to
// hold in memory.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::string_view bytes);
    // Of everything added so far.
    std::string hex() const;

private:
    struct Hash;
    std::unique_ptr<Hash> hash_;
};

// The SHA-1 of `bytes`, its 20 bytes as they are.
std::string sha1(std::string_view bytes);

}  // namespace qan
