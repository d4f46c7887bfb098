// Reading back what was written and comparing it: a session on the disc (or an image
// file) against the digest its writer kept (session_digest.h), and a session against
// an image file block by block. Every block is read: the disc with READ (10) in
// large requests on a reading thread of its own while the calling thread hashes,
// the file after its cached pages were dropped, so that the bytes come from the
// medium and not from memory.
//
// The blocks are read one digest chunk per request and the chunks hashed on as many
// threads as there are processors (up to four): a single SHA-256 stream is slower
// than a channel that reads from memory. A chunk whose digest differs is read a
// second time and hashed block by block to find the first block that differs; the
// caller's `owner` names what that block holds (BlockOwner: the file of the layout).
// Texts are GBK, as the engine's.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/compilation/burner.h"
#include "engine/device/scsi_device.h"
#include "engine/drive/wait_ready.h"
#include "engine/writing/session_digest.h"

namespace tavrin::writing {

// Blocks per READ (10) of a read-back: 512 KB (a digest chunk), few requests per
// second even at the channel's full speed.
inline constexpr uint32_t kVerifyBlocksPerRead = kDigestChunkBlocks;
// Where a drive or the system refuses so large a transfer (a kernel queue's
// max_sectors_kb): the requests after it are this long, as every drive takes.
inline constexpr uint32_t kVerifyFallbackBlocksPerRead = 31;

// Shared between a running verify and the display: read without a lock.
struct VerifyState {
    std::atomic<bool> AbortRequested{false};
    std::atomic<int64_t> BytesVerified{0};
    std::atomic<int64_t> TotalBytes{0};
};

struct VerifyOptions {
    // The waits while a drive is not ready yet (just after its session was closed).
    drive::SleepFn sleep = drive::SleepMs;
    // What a block holds ("file /DOCS/A.TXT"); none: the block alone is named. Called
    // on the verifying thread, once, for the block a failure is reported at.
    std::function<std::string(uint64_t block)> owner = {};
    // Of a comparison with an image or a folder; a digest's read-back reads its chunks.
    uint32_t blocksPerRead = kVerifyBlocksPerRead;
    // The threads that hash a digest's chunks; 0: one per processor, up to four.
    unsigned hashingThreads = 0;
};

struct VerifyOutcome {
    bool passed = false;
    bool aborted = false;
    uint64_t blocks = 0;  // blocks read back and found equal (all of them when passed)
    // When passed: the digest of the blocks read, which is the written one (every
    // chunk of them has the written chunk's digest).
    Sha256 sha256{};
    // The first block (disc address, or block of the image file) that differs or
    // could not be read, and what it holds.
    std::optional<uint64_t> block;
    std::string owner;
    std::string driveText;  // a read that failed: the drive's (or the system's) words
    // Empty when passed; else "verify failed at block N (file PATH)", with ": " and
    // the reason after a read that failed, or the abort's text.
    std::string text;
};

// The session `expected` on the disc in `device`, from expected.start on.
VerifyOutcome VerifyDisc(TSCSIDevice& device, const WrittenSession& expected, const VerifyOptions& options,
                         VerifyState& state);

// The image file FileName (GBK) against what was written into it: first handed to
// the disk and its cached pages dropped, then read from block 0.
VerifyOutcome VerifyImageFile(std::string_view FileName, const WrittenSession& expected, const VerifyOptions& options,
                              VerifyState& state);

// A disc session against an image file, block by block from the session's start.
struct ImageComparison {
    uint64_t blocks = 0;  // the image's blocks (a short last block counts, padded with zeros)
    // Runs of blocks that differ: first disc address, count.
    std::vector<std::pair<uint64_t, uint64_t>> differences;
    // A block of the disc or the image that could not be read ends the comparison.
    std::optional<uint64_t> unreadableBlock;
    std::string unreadableText;
    bool aborted = false;
    // The first difference (or the unreadable block) as VerifyOutcome::text says it;
    // empty when the two are equal.
    std::string text;
};
ImageComparison CompareWithImage(TSCSIDevice& device, uint32_t start, std::string_view ImageFile,
                                 const VerifyOptions& options, VerifyState& state);

// Reads `count` blocks from `lba` on into `into`, asking again while the drive is
// not ready or busy (as after closing a session); false with the drive's words in
// LastError. A pending READ is given up once `abort` turns true.
bool ReadDiscBlocks(TSCSIDevice& device, uint64_t lba, uint32_t count, std::span<uint8_t> into,
                    const drive::SleepFn& sleep, const std::atomic<bool>* abort = nullptr);

// What block `block` holds in the compilation: for the session the last layout made
// ("system area", "volume descriptors", "path tables", "directory records",
// "padding"), and "file /PATH" (its Joliet path, GBK) for a file's data, a file
// imported from the disc included (its extent is the disc's). Empty when nothing of
// the compilation lies there.
std::string BlockOwner(const TvxCDBurner& burner, uint64_t block);

// "verify failed at block N (OWNER): WHY", the parts in parentheses and after the
// colon only when there are any.
std::string VerifyFailureText(uint64_t block, const std::string& owner, const std::string& why = {});

// One verify on a thread of its own, as the writers run: the display polls the
// state, and `done` is raised on that thread, once, with the outcome.
class BackgroundVerify {
public:
    BackgroundVerify() = default;
    // Aborts a running verify and waits for it.
    ~BackgroundVerify();
    BackgroundVerify(const BackgroundVerify&) = delete;
    BackgroundVerify& operator=(const BackgroundVerify&) = delete;

    // False when one runs already.
    bool Start(std::function<VerifyOutcome(VerifyState&)> job, std::function<void(const VerifyOutcome&)> done);
    void Abort() { state_.AbortRequested = true; }
    // Until a started verify has reported and ended.
    void WaitDone();
    bool InProgress() const { return running_.load(); }
    const VerifyState& State() const { return state_; }

private:
    VerifyState state_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace tavrin::writing
