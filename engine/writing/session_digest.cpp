/*
 * Computes SHA-256 through OpenSSL's EVP interface as a running stream whose digest can be read
 * without ending it, and builds a session digest from such streams. Each Sha256Stream owns two EVP
 * contexts: Update feeds the running one, and Digest copies it into the scratch one and finishes
 * only that copy. BlockDigest::Add cuts its input into 2,048-byte blocks and feeds each block both
 * to a whole-session stream and to a per-chunk stream. After every block it keeps the fingerprint
 * of the chunk's digest so far, and when a chunk fills it stores that digest and starts a fresh
 * stream. Result packs all of this, adding the digest of a partly filled last chunk.
 */
#include "engine/writing/session_digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <new>

namespace tavrin::writing {

namespace {

constexpr std::size_t kBlock = 2048;

// Fetched once for the process: an implicit fetch on every initialisation costs a
// look-up in the provider's tables.
const EVP_MD* Sha256Method() {
    // The static is initialised once, with the language making that thread-safe; a null result is
    // kept, and it makes every Sha256Stream constructor throw.
    static EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return method;
}

EVP_MD_CTX* NewContext() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) throw std::bad_alloc();
    return context;
}

}  // namespace

struct Sha256Stream::Context {
    Context() : running(NewContext()), scratch(NewContext()) {}
    ~Context() {
        EVP_MD_CTX_free(running);
        EVP_MD_CTX_free(scratch);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    EVP_MD_CTX* running;
    EVP_MD_CTX* scratch;  // a copy of the running state, finished for a digest
};

std::string HexOf(const Sha256& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
    if (Sha256Method() == nullptr || EVP_DigestInit_ex2(context_->running, Sha256Method(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256Stream::~Sha256Stream() = default;

// The copy starts from fresh contexts and takes over only the running state, so both streams then
// go on independently; scratch needs no copy because Digest overwrites it each time.
Sha256Stream::Sha256Stream(const Sha256Stream& other) : context_(std::make_unique<Context>()) {
    if (EVP_MD_CTX_copy_ex(context_->running, other.context_->running) != 1) throw std::bad_alloc();
}

Sha256Stream& Sha256Stream::operator=(const Sha256Stream& other) {
    if (this != &other && EVP_MD_CTX_copy_ex(context_->running, other.context_->running) != 1)
        throw std::bad_alloc();
    return *this;
}

void Sha256Stream::Update(std::span<const uint8_t> bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(context_->running, bytes.data(), bytes.size());
}

Sha256 Sha256Stream::Digest() const {
    Sha256 digest{};
    unsigned int length = 0;
    // Only the scratch copy is finished, so the running context can take more Update calls
    // afterwards.
    if (EVP_MD_CTX_copy_ex(context_->scratch, context_->running) != 1 ||
        EVP_DigestFinal_ex(context_->scratch, digest.data(), &length) != 1)
        throw std::bad_alloc();
    return digest;
}

uint32_t FingerprintOf(const Sha256& digest) {
    // Big-endian: digest bytes 12 34 56 78 give 0x12345678.
    return uint32_t{digest[0]} << 24 | uint32_t{digest[1]} << 16 | uint32_t{digest[2]} << 8 | digest[3];
}

void BlockDigest::Add(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto block = bytes.first(std::min(bytes.size(), kBlock));
        stream_.Update(block);
        chunk_.Update(block);
        const Sha256 digest = chunk_.Digest();
        prefixes_.push_back(FingerprintOf(digest));
        // With chunkBlocks 256, the 256th block makes prefixes 256 long: the digest of blocks 0 to
        // 255 is stored, and block 256 starts a fresh chunk stream.
        if (prefixes_.size() % chunkBlocks_ == 0) {
            chunks_.push_back(digest);
            chunk_ = Sha256Stream();
        }
        bytes = bytes.subspan(block.size());
    }
}

WrittenSession BlockDigest::Result(uint32_t start) const {
    WrittenSession session{.start = start,
                           .blocks = Blocks(),
                           .sha256 = stream_.Digest(),
                           .chunkBlocks = chunkBlocks_,
                           .chunks = chunks_,
                           .prefixes = prefixes_};
    // With 600 blocks and 256 per chunk, Add stored two chunks and 600 % 256 = 88 blocks remain in
    // chunk_, whose digest becomes the third; an even division leaves nothing to add.
    if (Blocks() % chunkBlocks_ != 0) session.chunks.push_back(chunk_.Digest());
    return session;
}

}  // namespace tavrin::writing
