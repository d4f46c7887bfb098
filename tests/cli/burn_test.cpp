// tavrin-cli burn, burn-iso and the threaded save-iso as a user runs them, against
// virtual recorders that record at once: sessions read back from the disc by the
// independent readers through the project's verify-iso, images compared byte for
// byte, the refusals and bad arguments (Ctrl-C during a write, a killed burn and
// other programs' jobs meanwhile: two_programs_test.cpp).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recorders/virtual/disc_store.h"
#include "recorders/virtual/recorder_store.h"
#include "tests/cli/burn_fixture.h"
#include "tests/support/tgt_target.h"

namespace tavrin::test {
namespace {

using vrecorder::MediaKind;

constexpr std::size_t kPostGapBytes = 300 * kBlock;

// ISO 9660 places of the times an image carries: the four dates of a volume
// descriptor, its root record, and the recording time of a directory record.
constexpr std::size_t kFirstDescriptorBlock = 16;
constexpr std::size_t kDescriptorDates = 813;
constexpr std::size_t kDescriptorDatesBytes = 4 * 17;
constexpr std::size_t kDescriptorRootRecord = 156;
constexpr std::size_t kRecordExtent = 2;      // little-endian half of the both-endian field
constexpr std::size_t kRecordSize = 10;
constexpr std::size_t kRecordTime = 18;
constexpr std::size_t kRecordTimeBytes = 7;
constexpr std::size_t kRecordFlags = 25;
constexpr std::size_t kRecordNameLength = 32;
constexpr uint8_t kDirectoryFlag = 0x02;
constexpr uint8_t kTerminatorType = 0xFF;

uint32_t Le32(const std::string& image, std::size_t at) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && at + i < image.size(); ++i)
        value |= uint32_t{static_cast<uint8_t>(image[at + i])} << (8 * i);
    return value;
}

void ZeroBytes(std::string& image, std::size_t at, std::size_t count) {
    if (at >= image.size()) return;
    const std::size_t n = std::min(count, image.size() - at);
    image.replace(at, n, n, '\0');
}

// Zeroes the time of the record at `record` and, for a directory, of every record
// below it. `depth` bounds a damaged tree.
void ZeroTreeTimes(std::string& image, std::size_t record, int depth) {
    ZeroBytes(image, record + kRecordTime, kRecordTimeBytes);
    if (depth > 16 || record + kRecordNameLength >= image.size()) return;
    if ((static_cast<uint8_t>(image[record + kRecordFlags]) & kDirectoryFlag) == 0) return;
    const std::size_t start = std::size_t{Le32(image, record + kRecordExtent)} * kBlock;
    const std::size_t end = std::min(image.size(), start + Le32(image, record + kRecordSize));
    for (std::size_t at = start; at < end;) {
        const auto length = static_cast<uint8_t>(image[at]);
        if (length == 0) {  // the rest of the block is unused
            at = (at / kBlock + 1) * kBlock;
            continue;
        }
        const bool selfOrParent = static_cast<uint8_t>(image[at + kRecordNameLength]) == 1 &&
                                  static_cast<uint8_t>(image[at + kRecordNameLength + 1]) <= 1;
        if (selfOrParent) {
            ZeroBytes(image, at + kRecordTime, kRecordTimeBytes);
        } else {
            ZeroTreeTimes(image, at, depth + 1);
        }
        at += length;
    }
}

// The image with every time it records zeroed: two saves of one tree made at
// different moments then compare equal.
std::string WithoutTimes(std::string image) {
    for (std::size_t block = kFirstDescriptorBlock; (block + 1) * kBlock <= image.size(); ++block) {
        const std::size_t at = block * kBlock;
        if (static_cast<uint8_t>(image[at]) == kTerminatorType) break;
        ZeroBytes(image, at + kDescriptorDates, kDescriptorDatesBytes);
        ZeroTreeTimes(image, at + kDescriptorRootRecord, 0);
    }
    return image;
}


// Two sessions on one CD-R: the second is laid out at the disc's next writable
// address, and each reads back from the whole disc against its own folder.
TEST_F(CliBurn, TwoSessionsOnACdRReadBackFromTheDisc) {
    if (!haveVerifier()) GTEST_FAIL() << verifier_ << " is not there: is TAVRIN_SOURCE_DIR the checkout?";
    useRecorder("cd-r");
    for (int session = 1; session <= 2; ++session) {
        const fs::path tree = "tree" + std::to_string(session);
        const std::string top = "data" + std::to_string(session);
        makeTree(tree, top, static_cast<unsigned>(session * 10));
        const Outcome burned = run("burn --volume DISC" + std::to_string(session) + " " + (tree / top).string());
        ASSERT_EQ(burned.exitCode, 0) << burned.output;
        EXPECT_TRUE(Has(burned, "\nburned\n")) << burned.output;
        EXPECT_TRUE(Has(burned, "progress: ")) << burned.output;

        const vrecorder::DiscState state = discState();
        EXPECT_EQ(state.closedSessions, session);
        EXPECT_FALSE(state.finalized);  // left open for a further session
        ASSERT_FALSE(state.tracks.empty());
        const uint32_t start = state.tracks.back().start;
        EXPECT_EQ(StartOf(burned), std::to_string(start)) << burned.output;
        if (session == 1) {
            EXPECT_EQ(start, 0u);
        }
        const Outcome verified = verifyDisc(start, root_ / tree);
        EXPECT_EQ(verified.exitCode, 0) << verified.output;
    }
}

// One session on each kind of write-once and random DVD, with the burn options.
TEST_F(CliBurn, OneSessionOnEachDvdReadsBack) {
    if (!haveVerifier()) GTEST_FAIL() << verifier_ << " is not there: is TAVRIN_SOURCE_DIR the checkout?";
    makeTree("tree", "data", 3);
    struct Case {
        const char* media;
        const char* options;
    };
    const Case cases[] = {{"dvd-r", "--speed 4"}, {"dvd+r", "--finalize"}, {"dvd-ram", "-d 0:0:0"}};
    for (const Case& c : cases) {
        fs::remove_all(disc_);
        fs::remove_all(disc_.string() + ".recorder");
        useRecorder(c.media);
        const Outcome burned = run(std::string("burn ") + c.options + " tree/data");
        ASSERT_EQ(burned.exitCode, 0) << c.media << ": " << burned.output;
        EXPECT_TRUE(Has(burned, "session start: 0\n")) << burned.output;
        const Outcome verified = verifyDisc(0, root_ / "tree");
        EXPECT_EQ(verified.exitCode, 0) << c.media << ": " << verified.output;
    }
}

// A test write records nothing and the disc stays blank.
TEST_F(CliBurn, ATestWriteLeavesTheCdRBlank) {
    makeTree("tree", "data", 4);
    useRecorder("cd-r");
    const Outcome burned = run("burn --test tree/data");
    EXPECT_EQ(burned.exitCode, 0) << burned.output;
    EXPECT_TRUE(Has(burned, "\ntest write done: nothing was recorded\n")) << burned.output;
    EXPECT_TRUE(discState().tracks.empty());
    EXPECT_EQ(discState().closedSessions, 0);
}

// An image whose size is no multiple of the ECC block, onto a blank DVD+R: the disc
// holds it byte for byte from block 0, anything after it is zero.
TEST_F(CliBurn, BurnIsoPutsTheImageOntoABlankDvdPlusR) {
    const std::string image = Pattern(333 * kBlock, 7);
    std::ofstream(root_ / "in.iso", std::ios::binary) << image;
    useRecorder("dvd+r");
    const Outcome burned = run("burn-iso in.iso");
    ASSERT_EQ(burned.exitCode, 0) << burned.output;
    EXPECT_TRUE(Has(burned, "\nburned\n")) << burned.output;
    EXPECT_EQ(discState().closedSessions, 1);

    const std::string disc = exported();
    ASSERT_GE(disc.size(), image.size());
    EXPECT_TRUE(disc.compare(0, image.size(), image) == 0);
    EXPECT_TRUE(AllZero(std::string_view(disc).substr(image.size())));
}

// A CD-R with a closed session: refused before anything is written.
TEST_F(CliBurn, BurnIsoRefusesADiscThatHoldsData) {
    makeTree("tree", "data", 5);
    useRecorder("cd-r");
    ASSERT_EQ(run("burn tree/data").exitCode, 0);
    const vrecorder::DiscState before = discState();
    std::ofstream(root_ / "in.iso", std::ios::binary) << Pattern(200 * kBlock, 8);

    const Outcome burned = run("burn-iso in.iso");
    EXPECT_EQ(burned.exitCode, 1) << burned.output;
    EXPECT_TRUE(Has(burned, "tavrin-cli: NEED EMPTY DISC FOR ISO BURNING\n")) << burned.output;
    EXPECT_FALSE(Has(burned, "burned\n")) << burned.output;
    EXPECT_EQ(discState(), before);
}

// Each failure is said on standard error, exits with 1 and closes no session.
TEST_F(CliBurn, FailuresOfABurnAreReported) {
    makeTree("tree", "data", 9);
    struct Case {
        const char* recorder;  // extra recorder configuration lines
        const char* arguments;
        const char* says;
    };
    const Case cases[] = {
        {"write_error_block = 40\n", "burn tree/data", "tavrin-cli: WRITER ERROR ["},
        // A file the engine leaves out fails the burn before the disc is touched.
        {"", "burn tree/data/one.bin one.bin=tree/data/b2048.bin",
         "tavrin-cli: 1 item cannot be recorded; nothing was written (--skip-unsupported leaves it out)\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(disc_);
        fs::remove_all(disc_.string() + ".recorder");
        useRecorder("cd-r", c.recorder);
        const Outcome burned = run(c.arguments);
        EXPECT_EQ(burned.exitCode, 1) << c.arguments << ": " << burned.output;
        EXPECT_TRUE(Has(burned, c.says)) << c.arguments << ": " << burned.output;
        EXPECT_FALSE(Has(burned, "burned\n")) << burned.output;
        EXPECT_EQ(discState().closedSessions, 0) << c.arguments;
    }
}

// The threaded save is the quick save's image, apart from the times it records,
// padded with zeros to 300 blocks when it is smaller; it reads back against the
// tree.
TEST_F(CliBurn, ThreadedSaveEqualsTheQuickSaveApartFromThePadding) {
    if (!haveVerifier()) GTEST_FAIL() << verifier_ << " is not there: is TAVRIN_SOURCE_DIR the checkout?";
    struct Case {
        const char* label;
        bool large;
    };
    for (const Case c : {Case{"small", false}, Case{"large", true}}) {
        const fs::path tree = root_ / c.label;
        MakeFile(tree / "docs/a.txt", 5000, 1);
        MakeFile(tree / "docs/sub/b.bin", 2048, 2);
        if (c.large) MakeFile(tree / "docs/sub/big.bin", 3 * 1024 * 1024 + 7, 3);
        const std::string source = (fs::path(c.label) / "docs").string();
        const Outcome quick = run("save-iso --quick -o quick.iso " + source);
        ASSERT_EQ(quick.exitCode, 0) << quick.output;
        const Outcome threaded = run("save-iso -o threaded.iso " + source);
        ASSERT_EQ(threaded.exitCode, 0) << threaded.output;
        EXPECT_TRUE(Has(threaded, "image: threaded.iso\n")) << threaded.output;

        // The two layouts were made at different moments.
        const std::string q = WithoutTimes(ReadAll(root_ / "quick.iso"));
        const std::string t = WithoutTimes(ReadAll(root_ / "threaded.iso"));
        EXPECT_EQ(t.size(), std::max(q.size(), kPostGapBytes)) << c.label;
        ASSERT_GE(t.size(), q.size());
        EXPECT_TRUE(t.compare(0, q.size(), q) == 0) << c.label;
        EXPECT_TRUE(AllZero(std::string_view(t).substr(q.size()))) << c.label;
        const Outcome verified =
            RunShell(Quoted(verifier_) + " " + Quoted(root_ / "threaded.iso") + " --tree " + Quoted(tree));
        EXPECT_EQ(verified.exitCode, 0) << c.label << ": " << verified.output;
    }
}

TEST_F(CliBurn, ThreadedSaveIntoAMissingFolderFailsWithTheWritersText) {
    MakeFile(root_ / "tree/a.txt", 10, 1);
    const Outcome saved = run("save-iso -o missing/out.iso tree/a.txt");
    EXPECT_EQ(saved.exitCode, 1) << saved.output;
    EXPECT_TRUE(Has(saved, "tavrin-cli: CAN'T CREATE FILE \"missing/out.iso\"\n")) << saved.output;
    EXPECT_FALSE(Has(saved, "image: ")) << saved.output;
}

// A burn that would leave the disc other than the text says: each is refused or
// fails with one line, and the disc afterwards holds what that line says.
struct DiscCase {
    const char* name;
    const char* media;
    const char* recorder;   // extra recorder configuration lines
    const char* before;     // a burn that must succeed first, or empty
    const char* arguments;
    int exitCode;
    const char* says;
    // kUnchanged: the disc as it was before the command; kAnyState: not looked at
    // (random-access media); else its closed sessions.
    int closedSessions;
};

constexpr int kUnchanged = -1;
constexpr int kAnyState = -2;

void PrintTo(const DiscCase& c, std::ostream* os) { *os << c.name; }

class DiscAfterBurn : public CliBurn, public ::testing::WithParamInterface<DiscCase> {};

TEST_P(DiscAfterBurn, HoldsWhatTheTextSays) {
    const DiscCase& c = GetParam();
    makeTree("tree", "data", 21);
    // 800 MB of holes: more than a CD-R holds, nothing read before the refusal.
    std::ofstream(root_ / "big.bin").close();
    fs::resize_file(root_ / "big.bin", 800ull * 1024 * 1024);
    std::ofstream(root_ / "empty.iso").close();
    std::ofstream(root_ / "small.iso", std::ios::binary) << Pattern(200 * kBlock, 4);
    useRecorder(c.media, c.recorder);
    // The disc is made when the recorder is first used.
    const Outcome first = run(*c.before != '\0' ? c.before : "disc");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const vrecorder::DiscState before = discState();

    const Outcome burned = run(c.arguments);

    EXPECT_EQ(burned.exitCode, c.exitCode) << burned.output;
    EXPECT_TRUE(Has(burned, c.says)) << burned.output;
    if (c.exitCode != 0) {
        EXPECT_FALSE(Has(burned, "burned\n")) << burned.output;
        EXPECT_FALSE(Has(burned, "test write done")) << burned.output;
    }
    if (c.closedSessions == kUnchanged) {
        EXPECT_EQ(discState(), before);
    } else if (c.closedSessions != kAnyState) {
        EXPECT_EQ(discState().closedSessions, c.closedSessions);
    }
    // A burn that says so is read back by an independent reader.
    if (c.exitCode == 0 && haveVerifier()) {
        const Outcome verified = verifyDisc(std::stoul(StartOf(burned)), root_ / "tree");
        EXPECT_EQ(verified.exitCode, 0) << verified.output;
    }
}

constexpr const char* kNoSimulation = "tavrin-cli: a test write is not possible on ";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, DiscAfterBurn, ::testing::Values(
    DiscCase{"TestOnDvdPlusR", "dvd+r", "", "", "burn --test tree/data", 1, kNoSimulation, kUnchanged},
    DiscCase{"TestOnDvdPlusRw", "dvd+rw", "", "", "burn --test tree/data", 1, kNoSimulation, kUnchanged},
    DiscCase{"TestOnDvdRam", "dvd-ram", "", "", "burn --test tree/data", 1, kNoSimulation, kUnchanged},
    DiscCase{"TestOnRestrictedOverwriteDvdRw", "dvd-rw-ro", "", "", "burn --test tree/data", 1,
             "tavrin-cli: a test write is not possible on DVD-RW in restricted overwrite", kUnchanged},
    DiscCase{"TestWriteParametersRefused", "cd-r", "refused_opcode = 55h\n", "", "burn --test tree/data", 1,
             "tavrin-cli: the recorder refused the test write setting [", kUnchanged},
    DiscCase{"TestOnCdRThenARealBurn", "cd-r", "", "burn --test tree/data", "burn tree/data", 0,
             "session start: 0\n", 1},
    DiscCase{"TestOnDvdRThenARealBurn", "dvd-r", "", "burn --test tree/data", "burn tree/data", 0,
             "session start: 0\n", 1},
    DiscCase{"CloseRefused", "cd-r", "refused_opcode = 5Bh\n", "", "burn tree/data", 1,
             "tavrin-cli: the session could not be closed [", 0},
    DiscCase{"TooBigForTheCdR", "cd-r", "", "", "burn big.bin", 1,
             "tavrin-cli: the session needs 800.", kUnchanged},
    DiscCase{"FinalizedCdR", "cd-r", "", "burn --finalize tree/data", "burn tree/data", 1,
             "tavrin-cli: the disc is closed: no further session can be written\n", kUnchanged},
    DiscCase{"ImageOntoAFinalizedCdR", "cd-r", "", "burn --finalize tree/data", "burn-iso big.bin", 1,
             "tavrin-cli: the disc is closed: no further session can be written\n", kUnchanged},
    DiscCase{"SecondSessionOnADvdR", "dvd-r", "", "burn tree/data", "burn tree/data", 1,
             "tavrin-cli: the disc is closed: no further session can be written\n", kUnchanged},
    DiscCase{"EmptyImage", "cd-r", "", "", "burn-iso empty.iso", 1,
             "tavrin-cli: THE IMAGE FILE \"empty.iso\" IS EMPTY: NOTHING WAS WRITTEN\n", kUnchanged},
    DiscCase{"ImageTooBigForTheCdR", "cd-r", "", "", "burn-iso big.bin", 1,
             "tavrin-cli: the session needs 800.", kUnchanged},
    DiscCase{"DvdPlusRwWithData", "dvd+rw", "", "burn tree/data", "burn tree/data", 1,
             "tavrin-cli: the DVD+RW holds data that this write would replace: nothing was written", kUnchanged},
    DiscCase{"ImageOntoADvdRamWithData", "dvd-ram", "", "burn tree/data", "burn-iso small.iso", 1,
             "tavrin-cli: the DVD-RAM holds data that this write would replace: nothing was written", kUnchanged},
    DiscCase{"DvdRamWithDataOverwritten", "dvd-ram", "", "burn tree/data", "burn --overwrite tree/data", 0,
             "session start: 0\n", kAnyState},
    DiscCase{"NewDvdPlusRwIsFormattedFirst", "dvd+rw", "", "", "burn tree/data", 0, "session start: 0\n",
             kAnyState}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A burn that failed in its data phase leaves an open track; the next burn closes
// it first, so that its own session is the disc's last and readers find it, with
// the files of the last complete session when it imports them.
struct LeftoverCase {
    const char* name;
    const char* media;
    const char* fault;     // recorders.ini line of the failing burn; "{}" is a block of its session
    bool sessionBefore;    // a complete session before the failing burn
};

void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class LeftoversOfAFailedBurn : public CliBurn, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoversOfAFailedBurn, AreClosedBeforeTheNextSession) {
    if (!haveVerifier()) GTEST_FAIL() << verifier_ << " is not there: is TAVRIN_SOURCE_DIR the checkout?";
    const LeftoverCase& c = GetParam();
    makeTree("tree1", "data1", 31);
    makeTree("tree2", "data2", 32);
    makeTree("tree3", "data3", 33);
    useRecorder(c.media);
    ASSERT_EQ(run(c.sessionBefore ? "burn tree1/data1" : "disc").exitCode, 0);
    const int closedBefore = discState().closedSessions;
    const uint32_t next = vrecorder::DiscStore::open(disc_).disc().nextWritable().value_or(0);

    useRecorder(c.media, fmt::format(fmt::runtime(c.fault), next + 100) + "\n");
    const Outcome failed = run("burn tree2/data2");
    ASSERT_EQ(failed.exitCode, 1) << failed.output;
    EXPECT_EQ(discState().closedSessions, closedBefore);
    // The disc's list names what the failed burn left.
    const Outcome listed = run("disc");
    EXPECT_TRUE(Has(listed, "\n Open      ")) << listed.output;
    EXPECT_TRUE(Has(listed, "incomplete session\n")) << listed.output;

    useRecorder(c.media);
    const std::string arguments = c.sessionBefore ? "burn --import tree3/data3" : "burn tree3/data3";
    const Outcome burned = run(arguments);
    ASSERT_EQ(burned.exitCode, 0) << burned.output;
    EXPECT_TRUE(Has(burned, "\nburned\n")) << burned.output;
    // The unfinished session closed, then the new one.
    EXPECT_EQ(discState().closedSessions, closedBefore + 2);
    // What readers see from the new session: its files and, when imported, those
    // of the last complete session, never the failed burn's.
    const fs::path expected = root_ / "expected";
    fs::copy(root_ / "tree3", expected, fs::copy_options::recursive);
    if (c.sessionBefore) fs::copy(root_ / "tree1", expected, fs::copy_options::recursive);
    const Outcome verified = verifyDisc(static_cast<uint32_t>(std::stoul(StartOf(burned))), expected);
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftoversOfAFailedBurn, ::testing::Values(
    LeftoverCase{"WriteErrorOnABlankCdR", "cd-r", "write_error_block = {}", false},
    LeftoverCase{"WriteErrorOnABlankDvdPlusR", "dvd+r", "write_error_block = {}", false},
    LeftoverCase{"CloseRefusedOnACdR", "cd-r", "refused_opcode = 5Bh", false},
    LeftoverCase{"SecondSessionCutOnACdR", "cd-r", "write_error_block = {}", true},
    LeftoverCase{"SecondSessionCutOnADvdPlusR", "dvd+r", "write_error_block = {}", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The free space `disc` shows is that of the track a new session would go on, as
// the disc itself has it: all of it after a DVD+R's first session, none on a DVD-R
// its burn closed.
TEST_F(CliBurn, FreeSpaceIsThatOfTheNextWritableTrack) {
    makeTree("tree", "data", 23);
    for (const char* media : {"dvd+r", "dvd-r", "cd-r"}) {
        fs::remove_all(disc_);
        fs::remove_all(disc_.string() + ".recorder");
        useRecorder(media);
        ASSERT_EQ(run("burn tree/data").exitCode, 0) << media;
        const auto invisible = vrecorder::DiscStore::open(disc_).disc().invisibleTrack();
        const uint64_t free = invisible ? invisible->freeBlocks : 0;
        const uint64_t hundredths = (free * 100 + 256) / 512;
        const Outcome listed = run("disc");
        EXPECT_TRUE(Has(listed, fmt::format("\nfree: {}.{:02} MB\n", hundredths / 100, hundredths % 100)))
            << media << ": " << listed.output;
        if (std::string(media) == "dvd-r") {
            EXPECT_EQ(free, 0u);
        } else {
            EXPECT_GT(free, 0u);
        }
    }
}

// Another program holding the recorder (its claim on the recorder's lock file):
// no job touches the disc, each says why at once, reading the disc still works,
// and once the other program lets go the burn goes through.
TEST_F(CliBurn, ARecorderHeldByAnotherProgramIsLeftAlone) {
    makeTree("tree", "data", 22);
    useRecorder("cd-rw");
    ASSERT_EQ(run("disc").exitCode, 0);
    const fs::path lockFile = fs::path(disc_.string() + ".recorder") / "in-use.lock";
    const int held = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0) << lockFile;
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    std::ofstream(root_ / "in.iso", std::ios::binary) << Pattern(200 * kBlock, 3);
    const vrecorder::DiscState before = discState();

    struct Case {
        const char* arguments;
        const char* says;
    };
    const Case cases[] = {
        {"burn tree/data", "tavrin-cli: the recorder is in use by another program\n"},
        {"burn-iso in.iso", "tavrin-cli: the recorder is in use by another program\n"},
        {"erase", "tavrin-cli: the disc could not be erased: the recorder is in use by another program\n"},
    };
    for (const Case& c : cases) {
        const Outcome refused = run(c.arguments);
        EXPECT_EQ(refused.exitCode, 1) << c.arguments << ": " << refused.output;
        EXPECT_TRUE(Has(refused, c.says)) << c.arguments << ": " << refused.output;
        EXPECT_EQ(discState(), before) << c.arguments;
    }
    EXPECT_EQ(run("disc").exitCode, 0);

    ::close(held);
    const Outcome burned = run("burn tree/data");
    EXPECT_EQ(burned.exitCode, 0) << burned.output;
    EXPECT_EQ(discState().closedSessions, 1);
}

// On a terminal the progress is one line redrawn in place, ended once the job ends.
TEST_F(CliBurn, OnATerminalProgressIsOneLineRedrawnInPlace) {
    makeTree("tree", "data", 13);
    useRecorder("cd-r");
    Child burn(commandLine("burn tree/data"), true);
    ASSERT_TRUE(burn.Started());
    EXPECT_FALSE(burn.ReadUntil("(the output's end)"));
    EXPECT_EQ(burn.Wait(), 0) << burn.Output();
    const Outcome ended{0, burn.Output()};
    EXPECT_TRUE(Has(ended, "\r\033[Kprogress: 100% ")) << ended.output;
    EXPECT_FALSE(Has(ended, "\nprogress: ")) << ended.output;
    EXPECT_TRUE(Has(ended, "\nburned")) << ended.output;
}

// A new DVD+RW is formatted before its first WRITE, as drives expect: a stage of
// its own in the progress, with the drive's own figure rising, then the write;
// the disc is formatted and its session reads back. In a log the stage has a line
// of its own however short it is; on a terminal the line is redrawn.
TEST_F(CliBurn, ANewDvdPlusRwIsFormattedFirstWithItsProgressShown) {
    makeTree("tree", "data", 14);
    for (const bool terminal : {false, true}) {
        fs::remove_all(disc_);
        fs::remove_all(recorderFolder());
        // The drive's minute of formatting takes three seconds, and the program's
        // waits for the drive are scaled alike.
        useRecorder("dvd+rw", "time_scale = 0.05\n");
        Child burn(commandLine("burn tree/data", "TAVRIN_WAIT_SCALE=0.05"), terminal);
        ASSERT_TRUE(burn.Started());
        EXPECT_FALSE(burn.ReadUntil("(the output's end)"));
        EXPECT_EQ(burn.Wait(), 0) << burn.Output();
        const Outcome ended{0, burn.Output()};
        EXPECT_TRUE(Has(ended, "\nburned")) << ended.output;
        // Each figure the progress showed while the drive formatted.
        const std::string stage = "progress: formatting the new DVD+RW ";
        std::vector<int> shown;
        for (std::size_t at = ended.output.find(stage); at != std::string::npos;
             at = ended.output.find(stage, at + 1)) {
            shown.push_back(std::stoi(ended.output.substr(at + stage.size())));
        }
        ASSERT_FALSE(shown.empty()) << ended.output;
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ended.output;
        EXPECT_LE(shown.back(), 100) << ended.output;
        if (terminal) {
            EXPECT_GE(shown.size(), 2u) << ended.output;
        }
        // The write's own progress comes after the format's.
        EXPECT_LT(ended.output.find(stage), ended.output.rfind("progress: 100% ")) << ended.output;
        EXPECT_TRUE(discState().formatted);
        ASSERT_TRUE(haveVerifier()) << verifier_ << " is not there: is TAVRIN_SOURCE_DIR the checkout?";
        const Outcome verified = verifyDisc(0, root_ / "tree");
        EXPECT_EQ(verified.exitCode, 0) << verified.output;
    }
}

// Each usage error is one clear line, exit status 2, and nothing is written.
TEST_F(CliBurn, BadArgumentsExitWithTwo) {
    MakeFile(root_ / "tree/a.txt", 10, 1);
    useRecorder("dvd-r");
    struct Case {
        const char* arguments;
        const char* says;  // empty: CLI11's own text
    };
    const Case cases[] = {
        {"burn", ""},                         // no source
        {"burn --speed 371 tree/a.txt", ""},  // a factor the speed command cannot carry
        {"burn --speed fast tree/a.txt", ""},
        {"burn --frobnicate tree/a.txt", ""},
        {"burn --cache 1 tree/a.txt", ""},
        {"burn-iso", ""},  // no image
        {"burn-iso a.iso b.iso", ""},
        {"erase --quick", ""},
        {"burn tree/nope", "tavrin-cli: no such file or folder: tree/nope\n"},
        {"burn -d 0:5:0 tree/a.txt", "tavrin-cli: no such device: 0:5:0 (see tavrin-cli devices)\n"},
        {"burn -d 1 tree/a.txt", "tavrin-cli: no such device: 1 (see tavrin-cli devices)\n"},
        {"burn-iso nothing.iso", "tavrin-cli: no such image file: nothing.iso\n"},
        {"burn a/../b=tree/a.txt", "tavrin-cli: not a place in the image: a/../b (empty, \".\" or \"..\" name)\n"},
        {"burn --volume 123456789012345678901234567890123 tree/a.txt", "tavrin-cli: --volume holds at most 32 bytes\n"},
        // 53 x DVD is beyond what a speed command carries.
        {"burn --speed 53 tree/a.txt", "tavrin-cli: --speed 53 is beyond the fastest speed a drive can be asked"},
        {"save-iso -o out.iso tree/a.txt tree/missing", "tavrin-cli: no such file or folder: tree/missing\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.arguments);
        EXPECT_EQ(r.exitCode, 2) << c.arguments << ": " << r.output;
        if (*c.says != '\0') {
            EXPECT_TRUE(Has(r, c.says)) << c.arguments << ": " << r.output;
        }
    }
    EXPECT_TRUE(!fs::exists(disc_) || discState().tracks.empty());
    EXPECT_FALSE(fs::exists(root_ / "out.iso"));
}

// Sources placed in the image with DEST=PATH and the identifiers of the volume
// descriptors: the image reads back as the tree the placements describe, and the
// layout printed first names every entry.
TEST_F(CliBurn, SourcesArePlacedAndIdentifiersRecorded) {
    if (!haveVerifier()) GTEST_FAIL() << verifier_ << " is not there: is TAVRIN_SOURCE_DIR the checkout?";
    MakeFile(root_ / "src/a.txt", 3000, 1);
    MakeFile(root_ / "src/sub/b.bin", 5000, 2);
    MakeFile(root_ / "n=1.txt", 10, 3);
    const Outcome saved = run(
        "save-iso -o out.iso --show-layout --volume VOL --publisher 'Tavrin team' --preparer PREP "
        "--application APP --volume-set SET --system LINUX --copyright-file COPY.TXT "
        "src backup/2026=src notes/readme.txt=src/a.txt top/=src/sub/b.bin n=1.txt");
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    for (const char* line : {"  src/\n", "  backup/2026/sub/b.bin\n", "  notes/readme.txt\n", "  top/b.bin\n",
                             "  n=1.txt\n", "layout: 7 folders, 7 files, "}) {
        EXPECT_TRUE(Has(saved, line)) << line << saved.output;
    }

    // The same tree made by hand.
    const fs::path expected = root_ / "expected";
    MakeFile(expected / "src/a.txt", 3000, 1);
    MakeFile(expected / "src/sub/b.bin", 5000, 2);
    MakeFile(expected / "backup/2026/a.txt", 3000, 1);
    MakeFile(expected / "backup/2026/sub/b.bin", 5000, 2);
    MakeFile(expected / "notes/readme.txt", 3000, 1);
    MakeFile(expected / "top/b.bin", 5000, 2);
    MakeFile(expected / "n=1.txt", 10, 3);
    const Outcome verified = RunShell(Quoted(verifier_) + " " + Quoted(root_ / "out.iso") + " --tree " +
                                      Quoted(expected));
    EXPECT_EQ(verified.exitCode, 0) << verified.output;

    // Primary volume descriptor fields, blank-padded.
    const std::string pvd = ReadAll(root_ / "out.iso").substr(kFirstDescriptorBlock * kBlock, kBlock);
    struct Field {
        std::size_t offset;
        std::size_t width;
        const char* text;
    };
    for (const Field f : {Field{8, 32, "LINUX"}, Field{40, 32, "VOL"}, Field{190, 128, "SET"},
                          Field{318, 128, "TAVRIN TEAM"}, Field{446, 128, "PREP"}, Field{574, 128, "APP"},
                          Field{702, 37, "COPY.TXT"}}) {
        std::string text = f.text;
        text.resize(f.width, ' ');
        EXPECT_EQ(pvd.substr(f.offset, f.width), text) << f.text;
    }
}

// The drive options of a burn: the drive calibrates its laser first (the refused
// SEND OPC INFORMATION shows in the trace), the disc is closed and the tray opened.
TEST_F(CliBurn, BurnOptionsReachTheDrive) {
    makeTree("tree", "data", 12);
    struct Case {
        const char* options;
        bool opc;
        bool closed;
        bool ejected;
    };
    const Case cases[] = {
        {"--opc --close --eject --cache 8 --no-underrun-protection", true, true, true},
        {"--speed max", false, false, false},
    };
    for (const Case& c : cases) {
        fs::remove_all(disc_);
        fs::remove_all(disc_.string() + ".recorder");
        useRecorder("cd-r", "refused_opcode = 0x54\n");
        const Outcome burned = run(std::string("-v burn ") + c.options + " tree/data");
        ASSERT_EQ(burned.exitCode, 0) << c.options << ": " << burned.output;
        EXPECT_EQ(Has(burned, "SEND OPC INFORMATION"), c.opc) << c.options << ": " << burned.output;
        EXPECT_EQ(discState().finalized, c.closed) << c.options;
        EXPECT_EQ(Has(burned, "\nejected\n"), c.ejected) << burned.output;
        EXPECT_EQ(vrecorder::loadRecorderConfig(disc_.string() + ".recorder").trayOpen, c.ejected) << c.options;
    }
}

// With --archive-only a folder's files go into the session only when they changed
// since a burn with --archive-only wrote them.
TEST_F(CliBurn, ArchiveOnlyBurnsWhatChangedSinceTheLastBurn) {
    MakeFile(root_ / "tree/data/kept.txt", 100, 1);
    MakeFile(root_ / "tree/data/changed.txt", 200, 2);
    if (::setxattr((root_ / "tree/data/kept.txt").c_str(), "user.tavrin.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "no user extended attributes on " << root_;
    ::removexattr((root_ / "tree/data/kept.txt").c_str(), "user.tavrin.probe");
    useRecorder("cd-r");
    const Outcome first = run("burn --archive-only tree/data");
    ASSERT_EQ(first.exitCode, 0) << first.output;

    MakeFile(root_ / "tree/data/changed.txt", 300, 3);
    const Outcome second = run("burn --archive-only tree/data");
    ASSERT_EQ(second.exitCode, 0) << second.output;
    const Outcome listed = run("ls --session 2 data");
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_TRUE(Has(listed, "  changed.txt\n")) << listed.output;
    EXPECT_FALSE(Has(listed, "kept.txt")) << listed.output;
    const Outcome all = run("ls --session 1 data");
    EXPECT_TRUE(Has(all, "  changed.txt\n") && Has(all, "  kept.txt\n")) << all.output;
}

// burn-iso onto tgt's MMC unit over iSCSI: its backing file starts with the image.
TEST_F(CliBurn, BurnIsoOverIscsiPutsTheImageOnTheDisc) {
    if (const auto missing = TgtTarget::NotInstalled()) GTEST_FAIL() << *missing;
    if (const auto why = TgtTarget::Unavailable()) GTEST_SKIP() << *why;
    TgtTarget tgt;
    if (!tgt.PickPort(3800)) GTEST_SKIP() << "no free port in 3800-3899";
    ASSERT_TRUE(tgt.Start(root_ / "tgt")) << "tgt did not start; see " << tgt.Log();
    std::ofstream(root_ / "recorders.ini") << "[recorder tgt]\ntype = iscsi\nurl = " << tgt.Url() << "\n";
    const std::string image = Pattern(1000 * kBlock, 9);
    std::ofstream(root_ / "in.iso", std::ios::binary) << image;

    const Outcome burned = run("burn-iso -d 0 in.iso");
    ASSERT_EQ(burned.exitCode, 0) << burned.output;
    EXPECT_TRUE(Has(burned, "\nburned\n")) << burned.output;
    const std::string backing = ReadAll(tgt.BackingFile());
    ASSERT_GE(backing.size(), image.size());
    EXPECT_TRUE(backing.compare(0, image.size(), image) == 0);
    EXPECT_TRUE(tgt.Stop());
}

}  // namespace
}  // namespace tavrin::test
