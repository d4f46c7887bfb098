/*
 * Verifies a written session by reading it back from the disc or from an image file, and compares
 * a disc with an image file block by block. VerifyAgainst drives the check: a ReadAhead thread
 * reads one chunk per request into a small pool of slots, ChunkHashers threads hash each slot, and
 * the caller takes the slots in reading order and compares each chunk's digest with the written
 * one. At the first chunk that differs, Locate reads that chunk again and walks the per-block
 * fingerprints to name the first differing block. Slots return to the pool through Done, so
 * reading stays at most the pool's size ahead. DiscSource and FileSource hide where blocks come
 * from; BlockOwner and VerifyFailureText turn a block into the user's message, and
 * BackgroundVerify runs any such job on its own thread, sharing a VerifyState for progress and
 * abort.
 */
#include "engine/writing/verify.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <set>

#include "engine/device/messages.h"
#include "engine/drive/mmc_commands.h"
#include "engine/drive/sense_fields.h"
#include "engine/platform/file.h"

namespace tavrin::writing {

namespace {

constexpr std::size_t kBlock = 2048;
// A drive that has just closed a session may answer "not ready" for a while.
constexpr int kNotReadyRetryMs = 200;
// 600 tries 200 ms apart: a drive that keeps answering not ready is waited for up to about 120
// seconds.
constexpr int kNotReadyTries = 600;
// The reading thread keeps this many requests ahead of the hashing.
constexpr std::size_t kReadAheadSlots = 4;
// The chunks hashed at once, each on a thread of its own, at most.
constexpr unsigned kMostHashingThreads = 4;

constexpr std::string_view kImageEnds = "the image file ends before this block";
constexpr std::string_view kCantReadImage = "the image file cannot be read";
constexpr std::string_view kReadDifferently = "the block read back as written only the second time";

std::size_t BytesOf(uint64_t blocks) { return static_cast<std::size_t>(blocks) * kBlock; }

// Points the device's waits at the user's abort for as long as the scope lasts.
class AbortCancelsWait {
public:
    // Without an abort flag the device's CancelWait is left as it was; the destructor clears it in
    // either case.
    AbortCancelsWait(TSCSIDevice& device, const std::atomic<bool>* abort) : device_(device) {
        if (abort != nullptr) device_.CancelWait = abort;
    }
    ~AbortCancelsWait() { device_.CancelWait = nullptr; }
    AbortCancelsWait(const AbortCancelsWait&) = delete;
    AbortCancelsWait& operator=(const AbortCancelsWait&) = delete;

private:
    TSCSIDevice& device_;
};

struct ReadFailure {
    uint64_t index = 0;  // the block that failed, from the source's start
    std::string text;
};

// Where a read-back takes its blocks from: counted from the source's start.
class BlockSource {
public:
    virtual ~BlockSource() = default;
    // Fills `into` (count blocks); on a failure, the first block that cannot be read.
    virtual std::optional<ReadFailure> Read(uint64_t index, uint32_t count, std::span<uint8_t> into) = 0;
    // The most blocks the next request should ask for.
    virtual uint32_t BlocksPerRead() const = 0;
    // The block's address as a user names it.
    virtual uint64_t Address(uint64_t index) const = 0;
};

// The disc from a block on. A request that fails is read again block by block: the
// first block that fails is the one reported; when every block reads alone, the
// request was too large for the drive or the system, and from then on each request
// is made of smaller READs.
class DiscSource final : public BlockSource {
public:
    DiscSource(TSCSIDevice& device, uint64_t start, uint32_t perRead, const drive::SleepFn& sleep,
               const std::atomic<bool>& abort)
        : device_(device), start_(start), perRead_(std::max<uint32_t>(perRead, 1)), sleep_(sleep), abort_(abort) {}

    std::optional<ReadFailure> Read(uint64_t index, uint32_t count, std::span<uint8_t> into) override {
        // Once small_ is set, every request is split into READs of at most
        // kVerifyFallbackBlocksPerRead blocks.
        const uint32_t step = small_ ? std::min(count, kVerifyFallbackBlocksPerRead) : count;
        for (uint32_t done = 0; done < count; done += step) {
            const uint32_t n = std::min(step, count - done);
            const auto part = into.subspan(BytesOf(done), BytesOf(n));
            if (ReadDiscBlocks(device_, start_ + index + done, n, part, sleep_, &abort_)) continue;
            if (abort_) return ReadFailure{index + done, std::string(messages::kOperationAborted)};
            // A failing single-block READ is already the exact failure and carries the drive's
            // error text.
            if (n == 1) return ReadFailure{index + done, device_.LastError};
            // A failed multi-block READ is repeated block by block: the first block that fails
            // alone is the one reported, and an abort met on the way is reported as an abort.
            for (uint32_t i = 0; i < n; ++i) {
                if (!ReadDiscBlocks(device_, start_ + index + done + i, 1, part.subspan(BytesOf(i), kBlock), sleep_,
                                    &abort_))
                    return ReadFailure{index + done + i,
                                       abort_ ? std::string(messages::kOperationAborted) : device_.LastError};
            }
            // For example, a 256-block READ fails but all 256 blocks read singly; when 256 is
            // above the fallback size, every later request is cut into smaller READs. A run that
            // fits the fallback size leaves small_ unchanged.
            if (n > kVerifyFallbackBlocksPerRead) small_ = true;
        }
        return std::nullopt;
    }
    uint32_t BlocksPerRead() const override { return perRead_; }
    uint64_t Address(uint64_t index) const override { return start_ + index; }

private:
    TSCSIDevice& device_;
    const uint64_t start_;
    const uint32_t perRead_;
    const drive::SleepFn& sleep_;
    const std::atomic<bool>& abort_;
    std::atomic<bool> small_{false};
};

// A file of `blocks` blocks; a short last block is completed with zeros, as the
// image writer sends it.
class FileSource final : public BlockSource {
public:
    FileSource(platform::File& file, uint64_t bytes, uint32_t perRead)
        : file_(file), bytes_(bytes), perRead_(std::max<uint32_t>(perRead, 1)) {}

    std::optional<ReadFailure> Read(uint64_t index, uint32_t count, std::span<uint8_t> into) override {
        const std::size_t wanted = BytesOf(count);
        // readAt gives the count of bytes read, which is short past the file's end.
        const auto got = file_.readAt(index * kBlock, into.first(wanted));
        if (!got) return ReadFailure{index, std::string(kCantReadImage)};
        // Everything past the bytes read is zeroed, so a short last block compares as the
        // zero-filled block that was written.
        std::fill(into.begin() + static_cast<std::ptrdiff_t>(*got), into.begin() + static_cast<std::ptrdiff_t>(wanted),
                  uint8_t{0});
        // For example, a 5,000-byte file has (5000 + 2047) / 2048 = 3 blocks, and bytes 5,000 to
        // 6,143 of block 2 read as zeros.
        const uint64_t fileBlocks = (bytes_ + kBlock - 1) / kBlock;
        // Asking for index 2 and count 2 of that file passes 3 blocks, so the failure names block
        // max(2, 3) = 3, the first block the file lacks.
        if (index + count > fileBlocks) return ReadFailure{std::max(index, fileBlocks), std::string(kImageEnds)};
        return std::nullopt;
    }
    uint32_t BlocksPerRead() const override { return perRead_; }
    uint64_t Address(uint64_t index) const override { return index; }

private:
    platform::File& file_;
    const uint64_t bytes_;
    const uint32_t perRead_;
};

// The requests of a read-back, made on a thread of its own ahead of the one that
// uses the blocks, in order. A failed request ends the reading.
class ReadAhead {
public:
    struct Slot {
        uint64_t index = 0;
        uint32_t blocks = 0;
        std::vector<uint8_t> data;
        std::optional<ReadFailure> failure;
        Sha256 digest{};  // of the blocks, once hashed
        // Only the blocks this request filled: the buffer is sized for BlocksPerRead, and the last
        // request may be shorter.
        std::span<const uint8_t> Bytes() const { return std::span(data).first(BytesOf(blocks)); }
        std::span<const uint8_t> Block(uint32_t i) const { return std::span(data).subspan(BytesOf(i), kBlock); }
    };

    ReadAhead(BlockSource& source, uint64_t first, uint64_t count, const std::atomic<bool>& abort,
              std::size_t slots = kReadAheadSlots)
        : source_(source), next_(first), end_(first + count), abort_(abort) {
        const uint32_t perRead = source.BlocksPerRead();
        // Every slot's buffer is sized once for the largest request; the slots are owned here and
        // only their pointers move between free_ and filled_.
        for (std::size_t i = 0; i < slots; ++i) {
            auto slot = std::make_unique<Slot>();
            slot->data.resize(BytesOf(perRead));
            free_.push_back(slot.get());
            slots_.push_back(std::move(slot));
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~ReadAhead() {
        {
            const std::lock_guard lock(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next slot in order; none at the end, after an abort or after a failure
    // was handed out.
    Slot* Next() {
        std::unique_lock lock(lock_);
        // Blocks until a slot is filled or reading has ended; slots filled before the end are
        // still handed out, so a failed slot reaches the caller.
        changed_.wait(lock, [this] { return !filled_.empty() || ended_; });
        if (filled_.empty()) return nullptr;
        Slot* slot = filled_.front();
        filled_.pop_front();
        return slot;
    }
    // Every slot Next returned must come back through Done; without it the reading thread runs out
    // of free slots and waits.
    void Done(Slot* slot) {
        {
            const std::lock_guard lock(lock_);
            free_.push_back(slot);
        }
        changed_.notify_all();
    }

private:
    void Run() {
        for (;;) {
            Slot* slot = nullptr;
            {
                std::unique_lock lock(lock_);
                // Waiting for a free slot keeps the reader at most the slot count ahead of the
                // caller.
                changed_.wait(lock, [this] { return !free_.empty() || stop_ || next_ >= end_ || abort_; });
                if (stop_ || next_ >= end_ || abort_) break;
                slot = free_.front();
                free_.pop_front();
            }
            slot->index = next_;
            // The last request may be shorter: 600 blocks at 256 per read give requests of 256,
            // 256 and 88.
            slot->blocks = static_cast<uint32_t>(std::min<uint64_t>(source_.BlocksPerRead(), end_ - next_));
            // The read runs outside the lock, so Next and Done are not held up while the source is
            // read.
            slot->failure = source_.Read(slot->index, slot->blocks, slot->data);
            next_ += slot->blocks;
            const bool failed = slot->failure.has_value();
            {
                const std::lock_guard lock(lock_);
                filled_.push_back(slot);
            }
            changed_.notify_all();
            // After a failure no more requests are made, and the failed slot is the last one
            // filled.
            if (failed) break;
        }
        {
            const std::lock_guard lock(lock_);
            ended_ = true;
        }
        changed_.notify_all();
    }

    BlockSource& source_;
    // After construction only the reading thread touches next_, so it is not guarded by the lock.
    uint64_t next_;  // the reading thread's own
    const uint64_t end_;
    const std::atomic<bool>& abort_;
    std::vector<std::unique_ptr<Slot>> slots_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Slot*> free_;
    std::deque<Slot*> filled_;
    bool stop_ = false;
    bool ended_ = false;

    std::thread thread_;  // last: starts once every field above is set
};

std::string OwnerOf(const VerifyOptions& options, uint64_t block) { return options.owner ? options.owner(block) : ""; }

VerifyOutcome Aborted(uint64_t blocks) {
    VerifyOutcome outcome;
    outcome.aborted = true;
    outcome.blocks = blocks;
    outcome.text = std::string(messages::kOperationAborted);
    return outcome;
}

VerifyOutcome Failed(const BlockSource& source, const VerifyOptions& options, uint64_t index, uint64_t equalBlocks,
                     const std::string& driveText) {
    VerifyOutcome outcome;
    outcome.blocks = equalBlocks;
    outcome.block = source.Address(index);
    outcome.owner = OwnerOf(options, *outcome.block);
    outcome.driveText = driveText;
    outcome.text = VerifyFailureText(*outcome.block, outcome.owner, driveText);
    return outcome;
}

VerifyOutcome ReadFailed(const BlockSource& source, const VerifyOptions& options, const ReadFailure& failure,
                         const VerifyState& state) {
    // A read that failed because of an abort is reported as aborted, with the blocks before it as
    // the count.
    if (state.AbortRequested) return Aborted(failure.index);
    // Every block before the failed one is counted as equal; an empty drive text is replaced by a
    // general one.
    return Failed(source, options, failure.index, failure.index,
                  failure.text.empty() ? std::string("the block cannot be read") : failure.text);
}

// Threads that hash whole slots, each on its own, in any order; the caller waits
// for the slots it needs in its own order.
class ChunkHashers {
public:
    explicit ChunkHashers(unsigned threads) {
        // At least one thread is started, even for a count of 0.
        for (unsigned i = 0; i < std::max(threads, 1u); ++i) threads_.emplace_back([this] { Run(); });
    }
    ~ChunkHashers() {
        {
            const std::lock_guard lock(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        for (auto& thread : threads_) thread.join();
    }
    ChunkHashers(const ChunkHashers&) = delete;
    ChunkHashers& operator=(const ChunkHashers&) = delete;

    void Hash(ReadAhead::Slot* slot) {
        {
            const std::lock_guard lock(lock_);
            queued_.push_back(slot);
        }
        changed_.notify_all();
    }
    // Until the slot's digest is there.
    void Wait(const ReadAhead::Slot* slot) {
        std::unique_lock lock(lock_);
        // Each slot's digest is waited for once, and its entry is erased, so the same slot reused
        // for a later chunk is waited for anew.
        changed_.wait(lock, [&] { return hashed_.contains(slot); });
        hashed_.erase(slot);
    }

private:
    void Run() {
        for (;;) {
            ReadAhead::Slot* slot = nullptr;
            {
                std::unique_lock lock(lock_);
                changed_.wait(lock, [this] { return !queued_.empty() || stop_; });
                // Stopping ends a thread only once the queue is empty, so slots already handed to
                // Hash are still hashed.
                if (queued_.empty()) return;
                slot = queued_.front();
                queued_.pop_front();
            }
            // Each slot is hashed by a fresh stream of its own, so the threads share no hashing
            // state.
            Sha256Stream stream;
            stream.Update(slot->Bytes());
            slot->digest = stream.Digest();
            {
                const std::lock_guard lock(lock_);
                hashed_.insert(slot);
            }
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<ReadAhead::Slot*> queued_;
    std::set<const ReadAhead::Slot*> hashed_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

unsigned HashingThreads(const VerifyOptions& options) {
    // An explicit count wins; otherwise the core count is clamped to 1 to kMostHashingThreads, and
    // an unknown count (0) gives 1.
    if (options.hashingThreads > 0) return options.hashingThreads;
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, kMostHashingThreads);
}

// The second reading of a chunk whose digest differs: block by block, until the
// first whose fingerprint in the chunk differs from the written one.
VerifyOutcome Locate(BlockSource& source, const WrittenSession& expected, uint64_t chunkStart,
                     const VerifyOptions& options, VerifyState& state) {
    if (state.AbortRequested) return Aborted(chunkStart);
    // The last chunk may be shorter: 600 blocks with 256 per chunk and chunkStart 512 give 88
    // blocks.
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(expected.chunkBlocks, expected.blocks - chunkStart));
    std::vector<uint8_t> buffer(BytesOf(count));
    if (const auto failure = source.Read(chunkStart, count, buffer))
        return ReadFailed(source, options, *failure, state);
    Sha256Stream stream;
    for (uint32_t i = 0; i < count; ++i) {
        stream.Update(std::span(buffer).subspan(BytesOf(i), kBlock));
        // Each fingerprint belongs to the chunk's running digest up to that block, so the first
        // mismatch is the first changed block: every block before it hashed as written.
        if (FingerprintOf(stream.Digest()) != expected.prefixes[chunkStart + i])
            return Failed(source, options, chunkStart + i, chunkStart + i, "");
    }
    // Equal this time: the first reading of the chunk was not.
    return Failed(source, options, chunkStart, chunkStart, std::string(kReadDifferently));
}

// Reads every block of `expected` from `source`, one chunk per request, while the
// chunks read are hashed on threads of their own; the chunks are compared in order,
// and the first one that differs stops the reading and is looked into block by block.
VerifyOutcome VerifyAgainst(BlockSource& source, const WrittenSession& expected, const VerifyOptions& options,
                            VerifyState& state) {
    state.TotalBytes = static_cast<int64_t>(BytesOf(expected.blocks));
    state.BytesVerified = 0;
    const uint64_t chunks =
        expected.chunkBlocks == 0 ? 0 : (expected.blocks + expected.chunkBlocks - 1) / expected.chunkBlocks;
    if (expected.chunkBlocks == 0 || expected.prefixes.size() != expected.blocks || expected.chunks.size() != chunks) {
        VerifyOutcome outcome;
        outcome.text = "verify failed: the written session's digest is incomplete";
        return outcome;
    }
    const unsigned hashers = HashingThreads(options);
    uint64_t done = 0;
    std::optional<ReadFailure> failure;
    std::optional<uint64_t> differs;
    {
        ChunkHashers hashing(hashers);
        // The pool gets one extra slot per hasher, so reading can go on while up to `hashers`
        // slots are held for hashing and comparison.
        ReadAhead ahead(source, 0, expected.blocks, state.AbortRequested, kReadAheadSlots + hashers);
        std::deque<ReadAhead::Slot*> hashed;  // in reading order
        bool reading = true;
        for (;;) {
            // At most `hashers` slots are in hand at once, each handed to the hashers as it
            // arrives; a failed slot is kept but not hashed, so it is met in its turn.
            while (reading && hashed.size() < hashers) {
                ReadAhead::Slot* slot = ahead.Next();
                if (slot == nullptr) {
                    reading = false;
                    break;
                }
                hashed.push_back(slot);
                if (slot->failure) {
                    reading = false;
                    break;
                }
                hashing.Hash(slot);
            }
            if (hashed.empty()) break;
            ReadAhead::Slot* slot = hashed.front();
            hashed.pop_front();
            // Since slots are taken in order, a read failure is reported only after every earlier
            // chunk compared equal.
            if (slot->failure) {
                failure = slot->failure;
                ahead.Done(slot);
                break;
            }
            hashing.Wait(slot);
            // DiscSource and FileSource are given chunkBlocks as their request size, so each slot
            // is one chunk: a slot at index 512 with 256 blocks per chunk compares with chunks[2].
            const bool equal = slot->digest == expected.chunks[slot->index / expected.chunkBlocks];
            if (!equal && !differs) differs = slot->index;
            if (equal && !differs) {
                done += slot->blocks;
                state.BytesVerified = static_cast<int64_t>(BytesOf(done));
            }
            ahead.Done(slot);
            if (differs) break;
        }
        // The chunks still being hashed are waited for before their slots go.
        for (ReadAhead::Slot* slot : hashed) {
            if (!slot->failure) hashing.Wait(slot);
            ahead.Done(slot);
        }
    }
    if (failure) return ReadFailed(source, options, *failure, state);
    if (differs) return Locate(source, expected, *differs, options, state);
    // Without a failure or a difference, fewer blocks than written means the reading stopped
    // early, and that happens on an abort.
    if (state.AbortRequested || done < expected.blocks) return Aborted(done);
    // Every chunk is as it was written: so is the whole, and its digest.
    VerifyOutcome outcome;
    outcome.passed = true;
    outcome.blocks = done;
    // The session's digest is not recomputed from the read-back; it is taken from the written
    // session, which every equal chunk bears out.
    outcome.sha256 = expected.sha256;
    return outcome;
}

}  // namespace

bool ReadDiscBlocks(TSCSIDevice& device, uint64_t lba, uint32_t count, std::span<uint8_t> into,
                    const drive::SleepFn& sleep, const std::atomic<bool>* abort) {
    const uint64_t last = lba + count - 1;
    // READ (10) takes a 32-bit address and a 16-bit length: a request of 70,000 blocks, or one
    // ending beyond block 4,294,967,295, is refused without a command.
    if (count == 0 || count > std::numeric_limits<uint16_t>::max() || into.size() < BytesOf(count) ||
        last > std::numeric_limits<uint32_t>::max()) {
        device.LastError = "the read is beyond the addresses READ (10) reaches";
        return false;
    }
    const AbortCancelsWait cancel(device, abort);
    for (int tries = 0;; ++tries) {
        if (drive::Read10(device, static_cast<uint32_t>(lba), static_cast<uint16_t>(count),
                          static_cast<uint32_t>(BytesOf(count)), into))
            return true;
        if (abort != nullptr && abort->load()) return false;
        // Transport failures and timeouts are not retried; only busy and not-ready answers are.
        if (device.TransportFailed || device.CommandTimedOut) return false;
        const bool notReady = device.TargetBusy || drive::LastAsc(device) == drive::kAscNotReady;
        // The count stops at kNotReadyTries reads in all, with a sleep between each.
        if (!notReady || tries + 1 >= kNotReadyTries) return false;
        sleep(kNotReadyRetryMs);
    }
}

VerifyOutcome VerifyDisc(TSCSIDevice& device, const WrittenSession& expected, const VerifyOptions& options,
                         VerifyState& state) {
    DiscSource source(device, expected.start, expected.chunkBlocks, options.sleep, state.AbortRequested);
    return VerifyAgainst(source, expected, options, state);
}

VerifyOutcome VerifyImageFile(std::string_view FileName, const WrittenSession& expected, const VerifyOptions& options,
                              VerifyState& state) {
    auto file = platform::File::openRead(FileName);
    if (!file) {
        VerifyOutcome outcome;
        outcome.text = fmt::format(fmt::runtime(messages::kCantOpenFile), FileName);
        return outcome;
    }
    // What the system still holds in memory would be read instead of the disk.
    file->flush();
    file->dropCachedPages();
    // A size that cannot be read counts as 0, so every block then fails as beyond the file's end.
    FileSource source(*file, file->size().value_or(0), expected.chunkBlocks);
    VerifyOutcome outcome = VerifyAgainst(source, expected, options, state);
    // Bytes beyond the blocks written are no part of the image.
    if (outcome.passed && file->size().value_or(0) > BytesOf(expected.blocks)) {
        outcome.passed = false;
        outcome.block = expected.blocks;
        outcome.text = VerifyFailureText(expected.blocks, "", "the image file goes on after the blocks written");
    }
    return outcome;
}

ImageComparison CompareWithImage(TSCSIDevice& device, uint32_t start, std::string_view ImageFile,
                                 const VerifyOptions& options, VerifyState& state) {
    ImageComparison result;
    auto file = platform::File::openRead(ImageFile);
    const auto bytes = file ? file->size() : std::nullopt;
    if (!bytes) {
        result.text = fmt::format(fmt::runtime(messages::kCantOpenFile), ImageFile);
        return result;
    }
    // The block count rounds up, so a short last block compares against the image's bytes followed
    // by zeros.
    result.blocks = (*bytes + kBlock - 1) / kBlock;
    state.TotalBytes = static_cast<int64_t>(BytesOf(result.blocks));
    state.BytesVerified = 0;
    DiscSource disc(device, start, options.blocksPerRead, options.sleep, state.AbortRequested);
    FileSource image(*file, *bytes, std::max<uint32_t>(options.blocksPerRead, 1));
    // The image is read on this thread, slot by slot, with the disc slot's index and count, into a
    // buffer sized for the largest disc request.
    std::vector<uint8_t> expected(BytesOf(disc.BlocksPerRead()));
    auto unreadable = [&](const BlockSource& source, const ReadFailure& failure) {
        result.unreadableBlock = source.Address(failure.index);
        result.unreadableText = failure.text;
    };
    {
        ReadAhead ahead(disc, 0, result.blocks, state.AbortRequested);
        while (ReadAhead::Slot* slot = ahead.Next()) {
            if (slot->failure) {
                unreadable(disc, *slot->failure);
                ahead.Done(slot);
                break;
            }
            if (const auto failure = image.Read(slot->index, slot->blocks, expected)) {
                unreadable(image, *failure);
                ahead.Done(slot);
                break;
            }
            for (uint32_t i = 0; i < slot->blocks; ++i) {
                if (std::memcmp(slot->Block(i).data(), expected.data() + BytesOf(i), kBlock) == 0) continue;
                const uint64_t address = disc.Address(slot->index + i);
                // Differences are kept as runs of first address and count: blocks 100, 101, 102
                // and 200 become (100, 3) and (200, 1).
                if (!result.differences.empty() &&
                    result.differences.back().first + result.differences.back().second == address) {
                    ++result.differences.back().second;
                } else {
                    result.differences.emplace_back(address, 1);
                }
            }
            // A slot counts as verified whether or not it had differences; only an unreadable
            // block stops the comparison.
            state.BytesVerified += static_cast<int64_t>(BytesOf(slot->blocks));
            ahead.Done(slot);
        }
    }
    result.aborted = state.AbortRequested.load();
    if (result.aborted) {
        result.text = std::string(messages::kOperationAborted);
    } else if (!result.differences.empty() &&
               (!result.unreadableBlock || result.differences.front().first < *result.unreadableBlock)) {
        const uint64_t first = result.differences.front().first;
        result.text = VerifyFailureText(first, OwnerOf(options, first));
    } else if (result.unreadableBlock) {
        result.text = VerifyFailureText(*result.unreadableBlock, OwnerOf(options, *result.unreadableBlock),
                                        result.unreadableText);
    }
    return result;
}

namespace {

// "/A/B" of a folder, by its Joliet names; the root is "".
std::string FolderPath(const TDEntry* dir) {
    std::string path;
    // Climbs to the root, whose Parent is null or itself, stopping after 256 levels at most.
    for (int level = 0; dir != nullptr && dir->Parent != nullptr && dir->Parent != dir && level < 256; ++level) {
        path.insert(0, "/" + dir->LongName);
        dir = dir->Parent;
    }
    return path;
}

uint64_t BlocksOf(uint64_t bytes) { return (bytes + kBlock - 1) / kBlock; }

}  // namespace

std::string BlockOwner(const TvxCDBurner& burner, uint64_t block) {
    const TSessionLayout& layout = burner.Layout;
    for (const auto& entry : burner.Tree().Files()) {
        if (entry->Deleted || entry->IsSubdirectory() || entry->Size == 0) continue;
        // Extents that were not imported count from FirstFileBlock, so with no session laid out
        // they have no block yet.
        if (!entry->Imported && layout.SessionSizeBlocks == 0) continue;
        // Imported extents are absolute block numbers already.
        const uint64_t first = entry->Imported ? entry->IsoExtent : uint64_t{layout.FirstFileBlock} + entry->IsoExtent;
        if (block >= first && block < first + BlocksOf(entry->Size))
            return "file " + FolderPath(entry->Owner) + "/" + entry->LongName;
    }
    if (layout.SessionSizeBlocks == 0 || block < layout.SessionStart) return {};
    // The first 16 blocks of a session are the ISO 9660 system area.
    if (block < layout.SessionStart + 16) return "system area";
    // The layout holds byte positions, turned into blocks by dividing by 2,048.
    if (block < layout.IsoPathTableLPos / kBlock) return "volume descriptors";
    if (block < layout.IsoDirRecordsPos / kBlock) return "path tables";
    if (block < layout.FirstFileBlock) return "directory records";
    // Padding runs from EndBlock up to the end of the session, whose size is taken as at least 300
    // blocks.
    if (block >= layout.EndBlock && block < layout.SessionStart + std::max<uint64_t>(layout.SessionSizeBlocks, 300))
        return "padding";
    return {};
}

std::string VerifyFailureText(uint64_t block, const std::string& owner, const std::string& why) {
    std::string text = fmt::format("verify failed at block {}", block);
    if (!owner.empty()) text += " (" + owner + ")";
    if (!why.empty()) text += ": " + why;
    return text;
}

BackgroundVerify::~BackgroundVerify() {
    // Aborts first, so the destructor waits only for the job to notice the abort.
    Abort();
    WaitDone();
}

bool BackgroundVerify::Start(std::function<VerifyOutcome(VerifyState&)> job,
                             std::function<void(const VerifyOutcome&)> done) {
    // Only one verify runs at a time; a second Start while one runs is refused.
    if (running_) return false;
    if (thread_.joinable()) {
        // A verify started from the last one's report cannot wait for its own thread.
        if (thread_.get_id() == std::this_thread::get_id()) {
            // Called from the previous verify's done callback, that thread is detached rather than
            // joined, since a thread cannot join itself.
            thread_.detach();
        } else {
            thread_.join();
        }
    }
    state_.AbortRequested = false;
    state_.BytesVerified = 0;
    state_.TotalBytes = 0;
    // Set before the thread starts, so a second Start at once is refused.
    running_ = true;
    thread_ = std::thread([this, job = std::move(job), done = std::move(done)] {
        const VerifyOutcome outcome = job(state_);
        // Cleared before done runs, so the done callback may start another verify.
        running_ = false;
        if (done) done(outcome);
    });
    return true;
}

void BackgroundVerify::WaitDone() {
    // From the verify thread itself, WaitDone returns at once instead of joining its own thread.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace tavrin::writing
