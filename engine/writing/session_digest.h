// The digest of a written session: SHA-256 (OpenSSL's libcrypto) of exactly the
// blocks a writer sent, in order, and a short fingerprint of every prefix of them,
// so that a read-back that finds another digest can tell the first block that
// differs. What a verify after the write compares the disc (or the image file) with.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tavrin::writing {

inline constexpr std::size_t kSha256Bytes = 32;
using Sha256 = std::array<uint8_t, kSha256Bytes>;

// Lower-case hexadecimal, as sha256sum prints it.
std::string HexOf(const Sha256& digest);

// A running SHA-256 of a byte stream. The digest of the bytes so far can be taken at
// any time without ending the stream. Not for two threads at once.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream& other);
    Sha256Stream& operator=(const Sha256Stream& other);

    void Update(std::span<const uint8_t> bytes);
    // The digest of every byte given so far; the stream goes on.
    Sha256 Digest() const;

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The first four bytes of a digest: what each prefix of a session keeps.
uint32_t FingerprintOf(const Sha256& digest);

// What a writer sent for one session (or one image file).
struct WrittenSession {
    uint32_t start = 0;   // the first block: the session's start on the disc, 0 in a file
    uint64_t blocks = 0;  // 2,048-byte blocks sent
    Sha256 sha256{};      // of the blocks' bytes, in order
    // One per block: FingerprintOf the digest of blocks 0 to i.
    std::vector<uint32_t> prefixes;
};

// The digest a writer keeps while it sends: Add each run of blocks once it went out.
class BlockDigest {
public:
    // Whole 2,048-byte blocks; a shorter tail (an image file's end) counts as one block.
    void Add(std::span<const uint8_t> bytes);
    // Room for the fingerprints of a session of this many blocks.
    void Reserve(uint64_t blocks) { prefixes_.reserve(blocks); }
    uint64_t Blocks() const { return prefixes_.size(); }
    // The session as sent, from `start` on.
    WrittenSession Result(uint32_t start) const;

private:
    Sha256Stream stream_;
    std::vector<uint32_t> prefixes_;
};

}  // namespace tavrin::writing
