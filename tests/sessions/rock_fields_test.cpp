// The Linux fields of one record read on their own: names in parts and across a
// continuation block, the long form of the time stamps, the stop entry, and a
// continuation the drive cannot read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/iso/rock_ridge.h"
#include "engine/sessions/rock_fields.h"

namespace tavrin::sessions {
namespace {

namespace rock = iso::rock;
using Bytes = std::vector<uint8_t>;

// Concatenates entries in order into one area, the way they follow each other on disc.
Bytes Join(const std::vector<Bytes>& entries) {
    Bytes bytes;
    for (const Bytes& e : entries) bytes.insert(bytes.end(), e.begin(), e.end());
    return bytes;
}

// Builds one entry with its header in front of `data`; the length byte counts header and data
// together, so the total must fit in one byte, and `signature` needs at least two characters.
Bytes Entry(std::string_view signature, const Bytes& data) {
    Bytes entry(rock::kHeaderBytes + data.size(), 0);
    entry[rock::kSignature] = static_cast<uint8_t>(signature[0]);
    entry[rock::kSignature + 1] = static_cast<uint8_t>(signature[1]);
    entry[rock::kLength] = static_cast<uint8_t>(entry.size());
    entry[rock::kVersion] = rock::kEntryVersion;
    std::copy(data.begin(), data.end(), entry.begin() + rock::kHeaderBytes);
    return entry;
}

// The first data byte carries the flags, and the name part follows it without a terminator.
Bytes Name(std::string_view part, uint8_t flags = 0) {
    Bytes data{flags};
    data.insert(data.end(), part.begin(), part.end());
    return Entry("NM", data);
}

// 2100-01-01 08:00:00 at UTC+8 (offset 32 quarter hours): 2100-01-01 00:00:00 UTC.
Bytes LongFormTimes() {
    const std::string stamp = "2100010108000000";
    // Only the modify flag is set, so exactly one 17-byte long-form stamp follows: 16 digits, then
    // the offset byte.
    Bytes data{rock::tf::kModify | rock::tf::kLongForm};
    data.insert(data.end(), stamp.begin(), stamp.end());
    data.push_back(32);
    return Entry("TF", data);
}

// Seconds from the Unix epoch to 2100-01-01 00:00:00 UTC, which LongFormTimes must decode to.
constexpr std::time_t k2100 = 4'102'444'800;

// `modified` is 0 where no TF entry is present; `reads` counts continuation blocks asked for,
// including failed reads.
struct FieldsCase {
    std::string what;
    Bytes area;
    Bytes continuation;  // the block the CE entries point to (block 5)
    std::optional<std::string> name;
    std::time_t modified;
    uint64_t reads;
    std::size_t problems;
};

class RockFieldsRead : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(RockFieldsRead, GiveWhatTheEntriesSay) {
    const FieldsCase& c = GetParam();
    // Only block 5 with a non-empty continuation answers; any other block, or an empty
    // continuation, fails the read, which is how the unreadable case is made.
    const auto read = [&c](uint32_t lba, std::span<uint8_t> block) {
        if (lba != 5 || c.continuation.empty()) return false;
        std::copy(c.continuation.begin(), c.continuation.end(), block.begin());
        return true;
    };
    std::vector<RockProblem> problems;
    uint64_t reads = 0;
    const RockFields fields = ReadRockFields(c.area, read, 100, problems, reads);
    EXPECT_EQ(fields.name, c.name) << c.what;
    EXPECT_EQ(fields.posix.modified, c.modified) << c.what;
    EXPECT_EQ(reads, c.reads) << c.what;
    EXPECT_EQ(problems.size(), c.problems) << c.what;
}

// The entries start at offset 10, the offset the CE entries in the table name.
Bytes ContinuationBlock(const Bytes& at10) {
    Bytes block(kBlockBytes, 0);
    std::copy(at10.begin(), at10.end(), block.begin() + 10);
    return block;
}

// The 200- and 100-byte parts join to 300 bytes, over 255, so no name is given and one problem is
// reported; the unreadable continuation still counts one read and keeps "a".
INSTANTIATE_TEST_SUITE_P(
    Table, RockFieldsRead,
    ::testing::Values(
        FieldsCase{"long-form time", Join({LongFormTimes(), Name("x")}), {}, "x", k2100, 0, 0},
        FieldsCase{"name in two parts across a continuation",
                   Join({Name("ab", rock::nm::kContinue), rock::EncodeCe(5, 10, 4 + 1 + 2)}),
                   ContinuationBlock(Name("cd")), "abcd", 0, 1, 0},
        FieldsCase{"stop entry ends the area", Join({Name("a"), Entry("ST", {}), Name("b")}), {}, "a", 0, 0, 0},
        FieldsCase{"unreadable continuation", Join({Name("a"), rock::EncodeCe(5, 0, 10)}), {}, "a", 0, 1, 1},
        FieldsCase{"self and parent entries are no names", Join({Name("", rock::nm::kCurrent)}), {}, std::nullopt, 0,
                   0, 0},
        FieldsCase{"name longer than 255 bytes", Join({Name(std::string(200, 'a'), rock::nm::kContinue),
                                                        Name(std::string(100, 'b'))}),
                   {}, std::nullopt, 0, 0, 1}));

// A well-formed SP entry gives 0. A zeroed check byte, an NM entry whose text is "SP", or an empty
// area gives no value.
TEST(RockSignature, OnlyTheCheckBytesMarkADisc) {
    EXPECT_EQ(RockSignature(rock::EncodeSp()), 0u);
    Bytes wrong = rock::EncodeSp();
    wrong[rock::sp::kCheck] = 0;
    EXPECT_EQ(RockSignature(wrong), std::nullopt);
    EXPECT_EQ(RockSignature(Name("SP")), std::nullopt);
    EXPECT_EQ(RockSignature({}), std::nullopt);
}

}  // namespace
}  // namespace tavrin::sessions
