// The digest of a written session: SHA-256 (OpenSSL's libcrypto) of exactly the
// blocks a writer sent, in order, the SHA-256 of each chunk of them, and a short
// fingerprint of every block, so that a read-back that finds a chunk with another
// digest can tell the first block that differs. What a verify after the write
// compares the disc (or the image file) with.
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

// The first four bytes of a digest: what each block of a session keeps.
uint32_t FingerprintOf(const Sha256& digest);

// A session is also digested in chunks of this many blocks, each on its own, so that
// a read-back can hash several chunks at once (SHA-256 itself goes one block after
// the other, and a single stream of it is slower than a channel that reads from
// memory): the whole session is equal when every chunk is.
inline constexpr uint32_t kDigestChunkBlocks = 256;

// What a writer sent for one session (or one image file).
struct WrittenSession {
    uint32_t start = 0;   // the first block: the session's start on the disc, 0 in a file
    uint64_t blocks = 0;  // 2,048-byte blocks sent
    Sha256 sha256{};      // of the blocks' bytes, in order
    uint32_t chunkBlocks = kDigestChunkBlocks;
    std::vector<Sha256> chunks;  // of each run of chunkBlocks blocks from the start; the last may be shorter
    // One per block: FingerprintOf the digest of its chunk's blocks up to and
    // including it, so that a chunk read back as another tells its first other block.
    std::vector<uint32_t> prefixes;
};

// The digest a writer keeps while it sends: Add each run of blocks once it went out.
class BlockDigest {
public:
    explicit BlockDigest(uint32_t chunkBlocks = kDigestChunkBlocks) : chunkBlocks_(chunkBlocks ? chunkBlocks : 1) {}
    // Whole 2,048-byte blocks; a shorter tail (an image file's end) counts as one block.
    void Add(std::span<const uint8_t> bytes);
    // Room for the fingerprints of a session of this many blocks.
    void Reserve(uint64_t blocks) { prefixes_.reserve(blocks); }
    uint64_t Blocks() const { return prefixes_.size(); }
    // The session as sent, from `start` on.
    WrittenSession Result(uint32_t start) const;

private:
    const uint32_t chunkBlocks_;
    Sha256Stream stream_;
    Sha256Stream chunk_;  // the chunk being sent
    std::vector<Sha256> chunks_;
    std::vector<uint32_t> prefixes_;
};

}  // namespace tavrin::writing
