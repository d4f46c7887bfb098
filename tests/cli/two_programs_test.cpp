// tavrin-cli against a virtual recorder while something else happens to it: a burn
// killed in the middle of its data (kill -9), another program's job while a burn
// writes, two burns started at once, a WRITE the drive never answers, Ctrl-C
// while a command is pending. Each case ends with the exit status and one line of
// each program, and the disc afterwards, exported and read by the independent
// readers (verify-iso), holds what those lines say. The first burn is held in the
// middle of its data by the recorder (hold_write_at_block), so nothing depends on
// how fast a program runs.
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recorders/virtual/disc_store.h"
#include "tests/cli/burn_fixture.h"

namespace tavrin::test {
namespace {

using Seconds = std::chrono::duration<double>;

constexpr const char* kInUse = "tavrin-cli: the recorder is in use by another program\n";
// A program refused because the recorder is held ends at once; one that waited
// for the recorder would wait until the test lets the first program go on.
constexpr auto kAtOnce = std::chrono::seconds(20);
// How many blocks into its session the first burn is held: past the volume
// descriptors and directories, in the middle of the files' data.
constexpr uint32_t kHeldAfterBlocks = 200;

class TwoPrograms : public CliBurn {
protected:
    // The program run to its end, and how long it took; killed and failed when it
    // takes longer than `limit`.
    struct Timed {
        Outcome outcome;
        Seconds took{};
    };
    Timed runTimed(const std::string& arguments, std::chrono::seconds limit = kAtOnce,
                   const std::string& environment = {}) const {
        const auto start = std::chrono::steady_clock::now();
        Child child(commandLine(arguments, environment));
        EXPECT_TRUE(child.Started()) << arguments;
        const bool ended = PollUntil([&] { return child.Ended(); }, limit);
        EXPECT_TRUE(ended) << arguments << " did not end within " << limit.count() << " s";
        if (!ended) child.Kill();
        Timed timed;
        timed.outcome.exitCode = child.Wait();
        timed.outcome.output = child.Output();
        timed.took = std::chrono::steady_clock::now() - start;
        return timed;
    }

    // The recorder holds the WRITE that reaches `blocks` into the next session.
    void holdWrites(const std::string& media, uint32_t blocks = kHeldAfterBlocks) const {
        useRecorder(media, fmt::format("hold_write_at_block = {}\n", nextWritable().value_or(0) + blocks));
    }
    void letHeldWriteGo() const { fs::remove(heldWriteMarker()); }

    // The folders of `trees` copied into one: what a session that imports holds.
    fs::path expectedTree(const std::vector<std::string>& trees) const {
        const fs::path expected = root_ / "expected";
        fs::remove_all(expected);
        fs::create_directories(expected);
        for (const std::string& tree : trees) fs::copy(root_ / tree, expected, fs::copy_options::recursive);
        return expected;
    }
    // The session a burn said it wrote, read back from the exported disc.
    void expectSessionReadsBack(const Outcome& burned, const std::vector<std::string>& trees) const {
        ASSERT_TRUE(haveVerifier()) << verifier_ << " is not there: is TAVRIN_SOURCE_DIR the checkout?";
        const std::string start = StartOf(burned);
        ASSERT_FALSE(start.empty()) << burned.output;
        const Outcome verified = verifyDisc(static_cast<uint32_t>(std::stoul(start)), expectedTree(trees));
        EXPECT_EQ(verified.exitCode, 0) << verified.output;
    }
    // A burn without faults after one that recorded nothing: its session goes
    // where the disc says, from block 0 (on a DVD-R into the track the failed burn
    // reserved), and reads back.
    void expectTheNextBurnWorks(const std::string& media) const {
        useRecorder(media);
        const Outcome next = run("burn tree/data");
        EXPECT_EQ(next.exitCode, 0) << next.output;
        EXPECT_TRUE(Has(next, "\nburned\n")) << next.output;
        const vrecorder::DiscState state = discState();
        EXPECT_LE(state.tracks.size(), 1u) << "one session, nothing ahead of it";
        const uint32_t start = state.tracks.empty() ? 0 : state.tracks.back().start;
        EXPECT_EQ(StartOf(next), std::to_string(start)) << next.output;
        expectSessionReadsBack(next, {"tree"});
    }
    // tavrin-vdisc's account of the disc, as a user would look at it.
    std::string shown() const {
        const char* build = std::getenv("TAVRIN_BUILD_DIR");
        return RunShell(Quoted(fs::path(build) / "tavrin-vdisc") + " show " + Quoted(disc_)).output;
    }
};

// --- a burn killed in the middle of its data ---------------------------------

struct KilledCase {
    const char* name;
    const char* media;
    bool sessionBefore;  // a complete session before the killed burn, which the next burn imports
    int exitCode;        // of the next burn
    const char* says;    // its line
};

void PrintTo(const KilledCase& c, std::ostream* os) { *os << c.name; }

class KilledBurn : public TwoPrograms, public ::testing::WithParamInterface<KilledCase> {};

// The killed burn leaves its blocks in an open track; the next burn closes it (a
// readable, if unfinished, session) and writes its own session behind it, where
// readers find it, with the files of the last complete session when it imports
// them and never the killed burn's.
TEST_P(KilledBurn, TheNextBurnRecoversOrSaysWhy) {
    const KilledCase& c = GetParam();
    makeTree("tree1", "data1", 41);
    makeTree("tree2", "data2", 42);
    makeTree("tree3", "data3", 43);
    useRecorder(c.media);
    ASSERT_EQ(run(c.sessionBefore ? "burn tree1/data1" : "disc").exitCode, 0);
    const int closedBefore = discState().closedSessions;
    const uint32_t start = nextWritable().value_or(0);

    holdWrites(c.media);
    {
        Child killed(commandLine("burn tree2/data2"));
        ASSERT_TRUE(killed.Started());
        ASSERT_TRUE(heldWriteOf(killed)) << killed.Output();
        killed.Kill();
        EXPECT_EQ(killed.Wait(), -1) << killed.Output();
        EXPECT_FALSE(Has(Outcome{0, killed.Output()}, "burned")) << killed.Output();
    }
    // What the killed burn left: the blocks before the held WRITE, in a session
    // that was never closed.
    EXPECT_EQ(discState().closedSessions, closedBefore);
    EXPECT_GT(nextWritable().value_or(0), start);
    const Outcome listed = run("disc");
    EXPECT_TRUE(Has(listed, "incomplete session\n")) << listed.output;
    const vrecorder::DiscState killedState = discState();

    letHeldWriteGo();
    useRecorder(c.media);
    const Outcome next = run(c.sessionBefore ? "burn --import tree3/data3" : "burn tree3/data3");
    EXPECT_EQ(next.exitCode, c.exitCode) << next.output;
    EXPECT_TRUE(Has(next, c.says)) << next.output;
    if (c.exitCode != 0) {
        EXPECT_FALSE(Has(next, "burned\n")) << next.output;
        EXPECT_EQ(discState(), killedState);
        return;
    }
    // The killed burn's session closed, then the new one.
    EXPECT_EQ(discState().closedSessions, closedBefore + 2);
    EXPECT_TRUE(Has(next, fmt::format("session start: {}\n", discState().tracks.back().start))) << next.output;
    const std::string disc = shown();
    EXPECT_TRUE(Has(Outcome{0, disc}, fmt::format("session {}: ", closedBefore + 2))) << disc;
    EXPECT_FALSE(Has(Outcome{0, disc}, "incomplete")) << disc;
    expectSessionReadsBack(next, c.sessionBefore ? std::vector<std::string>{"tree3", "tree1"}
                                                 : std::vector<std::string>{"tree3"});
    // The disc's last session as tavrin-cli reads it back.
    const Outcome root = run("ls");
    EXPECT_TRUE(Has(root, "  data3/\n")) << root.output;
    EXPECT_EQ(Has(root, "  data1/\n"), c.sessionBefore) << root.output;
    EXPECT_FALSE(Has(root, "data2")) << root.output;
}

constexpr const char* kBurned = "\nburned\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, KilledBurn, ::testing::Values(
    KilledCase{"FirstSessionOfACdR", "cd-r", false, 0, kBurned},
    KilledCase{"SecondSessionOfACdR", "cd-r", true, 0, kBurned},
    KilledCase{"SecondSessionOfACdRw", "cd-rw", true, 0, kBurned},
    KilledCase{"FirstSessionOfADvdPlusR", "dvd+r", false, 0, kBurned},
    KilledCase{"SecondSessionOfADvdPlusR", "dvd+r", true, 0, kBurned},
    KilledCase{"FirstSessionOfADvdR", "dvd-r", false, 0, kBurned}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// --- another program's job while a burn writes --------------------------------

struct SecondCase {
    const char* name;
    const char* media;
    bool sessionBefore;  // a complete session (tree0/data0) before the first program's burn
    const char* first;   // the program that writes, held in the middle of its data
    const char* second;  // started meanwhile
    const char* says;    // the second program's line
    int closedAfter;     // closed sessions once the first has written; -1: random access, none
};

void PrintTo(const SecondCase& c, std::ostream* os) { *os << c.name; }

class WhileABurnWrites : public TwoPrograms, public ::testing::WithParamInterface<SecondCase> {};

// The second program stops at once with its line and touches nothing (an import
// of the last session included: its reads would disturb the write); the first
// goes on once the recorder lets its WRITE go, and its session reads back.
TEST_P(WhileABurnWrites, AnotherProgramsJobIsRefusedAtOnce) {
    const SecondCase& c = GetParam();
    makeTree("tree0", "data0", 50);
    makeTree("tree1", "data1", 51);
    makeTree("tree2", "data2", 52);
    std::ofstream(root_ / "in.iso", std::ios::binary) << Pattern(700 * kBlock, 53);
    useRecorder(c.media);
    ASSERT_EQ(run(c.sessionBefore ? "burn tree0/data0" : "disc").exitCode, 0);

    holdWrites(c.media);
    Child first(commandLine(c.first));
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(heldWriteOf(first)) << first.Output();
    const vrecorder::DiscState writing = discState();

    const Timed second = runTimed(c.second);
    EXPECT_EQ(second.outcome.exitCode, 1) << second.outcome.output;
    EXPECT_TRUE(Has(second.outcome, c.says)) << second.outcome.output;
    EXPECT_FALSE(Has(second.outcome, "burned\n")) << second.outcome.output;
    EXPECT_FALSE(Has(second.outcome, "extracted: ")) << second.outcome.output;
    EXPECT_FALSE(Has(second.outcome, "  data0/")) << second.outcome.output;
    EXPECT_LT(second.took, kAtOnce);
    EXPECT_EQ(discState(), writing) << "the second program changed the disc";
    EXPECT_FALSE(first.Ended()) << first.Output();

    letHeldWriteGo();
    EXPECT_EQ(first.Wait(), 0) << first.Output();
    const Outcome burned{0, first.Output()};
    EXPECT_TRUE(Has(burned, kBurned)) << burned.output;
    if (c.closedAfter >= 0) {
        EXPECT_EQ(discState().closedSessions, c.closedAfter);
    }
    if (std::string(c.first).starts_with("burn-iso")) {
        const std::string image = ReadAll(root_ / "in.iso");
        EXPECT_EQ(exported().compare(0, image.size(), image), 0);
    } else {
        expectSessionReadsBack(burned, {"tree1"});
    }
}

constexpr const char* kEraseInUse = "tavrin-cli: the disc could not be erased: the recorder is in use by another program\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, WhileABurnWrites, ::testing::Values(
    SecondCase{"BurnOnACdR", "cd-r", false, "burn tree1/data1", "burn tree2/data2", kInUse, 1},
    SecondCase{"BurnImportOnACdR", "cd-r", true, "burn tree1/data1", "burn --import tree2/data2", kInUse, 2},
    SecondCase{"BurnIsoOnADvdPlusR", "dvd+r", false, "burn tree1/data1", "burn-iso in.iso", kInUse, 1},
    SecondCase{"BurnWhileABurnIsoWritesADvdR", "dvd-r", false, "burn-iso in.iso", "burn tree2/data2", kInUse, 1},
    SecondCase{"LsOnACdR", "cd-r", true, "burn tree1/data1", "ls", kInUse, 2},
    SecondCase{"ExtractOnADvdPlusR", "dvd+r", true, "burn tree1/data1", "extract data0 -o out", kInUse, 2},
    SecondCase{"EraseOfACdRw", "cd-rw", false, "burn tree1/data1", "erase", kEraseInUse, 1},
    SecondCase{"BurnOverADvdRam", "dvd-ram", false, "burn tree1/data1", "burn --overwrite tree2/data2", kInUse, -1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// --- two burns started at once -------------------------------------------------

// One medium of a table.
struct MediaCase {
    const char* name;
    const char* media;
};

void PrintTo(const MediaCase& c, std::ostream* os) { *os << c.name; }

class StartedAtOnce : public TwoPrograms, public ::testing::WithParamInterface<MediaCase> {};

// Whichever claims the recorder first writes (and is held in the middle of its
// data); the other says the recorder is in use and ends; the disc then holds the
// one session of the first, readable, and nothing of the other.
TEST_P(StartedAtOnce, OneBurnsAndTheOtherIsToldTheRecorderIsInUse) {
    const char* media = GetParam().media;
    makeTree("tree1", "data1", 61);
    makeTree("tree2", "data2", 62);
    useRecorder(media);
    ASSERT_EQ(run("disc").exitCode, 0);  // the disc is made before the two start
    holdWrites(media);
    Child one(commandLine("burn tree1/data1"));
    Child two(commandLine("burn tree2/data2"));
    ASSERT_TRUE(one.Started() && two.Started());
    // The writing one cannot end while its WRITE is held: the one that ends is the other.
    ASSERT_TRUE(PollUntil([&] { return one.Ended() || two.Ended(); }, kAtOnce))
        << one.Output() << "\n--\n" << two.Output();
    const bool oneWrites = two.Ended();
    Child& writer = oneWrites ? one : two;
    Child& refused = oneWrites ? two : one;
    EXPECT_FALSE(writer.Ended()) << writer.Output();
    EXPECT_EQ(refused.Wait(), 1) << refused.Output();
    const Outcome told{1, refused.Output()};
    EXPECT_TRUE(Has(told, kInUse)) << told.output;
    EXPECT_FALSE(Has(told, "session start: ")) << told.output;

    ASSERT_TRUE(heldWriteOf(writer)) << writer.Output();
    letHeldWriteGo();
    EXPECT_EQ(writer.Wait(), 0) << writer.Output();
    const Outcome burned{0, writer.Output()};
    EXPECT_TRUE(Has(burned, kBurned)) << burned.output;
    EXPECT_EQ(discState().closedSessions, 1);
    expectSessionReadsBack(burned, {oneWrites ? "tree1" : "tree2"});
    const Outcome root = run("ls");
    EXPECT_TRUE(Has(root, oneWrites ? "  data1/\n" : "  data2/\n")) << root.output;
    EXPECT_FALSE(Has(root, oneWrites ? "data2" : "data1")) << root.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, StartedAtOnce,
                         ::testing::Values(MediaCase{"CdR", "cd-r"}, MediaCase{"DvdPlusR", "dvd+r"},
                                           MediaCase{"DvdR", "dvd-r"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a WRITE the drive never answers ------------------------------------------

class UnansweredWrite : public TwoPrograms, public ::testing::WithParamInterface<MediaCase> {};

// The command time-outs scaled down twentyfold: the WRITE's two minutes are 6 s.
constexpr const char* kShortTimeouts = "TAVRIN_COMMAND_TIMEOUT_SCALE=0.05";
constexpr Seconds kScaledWriteTimeout{120.0 * 0.05};

// The WRITE is given up on when its time-out runs out, once, with a text naming
// it; it is not retried as a busy drive would be. Nothing was recorded, so the
// next burn writes the session from the disc's start.
TEST_P(UnansweredWrite, EndsTheJobWithinItsTimeOutNamingTheCommand) {
    const MediaCase& c = GetParam();
    makeTree("tree", "data", 71);
    useRecorder(c.media, "hang_opcode = 2Ah\n");
    ASSERT_EQ(run("disc").exitCode, 0);

    const Timed hung = runTimed("-v burn tree/data", std::chrono::seconds(90), kShortTimeouts);
    EXPECT_EQ(hung.outcome.exitCode, 1) << hung.outcome.output;
    EXPECT_TRUE(Has(hung.outcome,
                    "\ntavrin-cli: WRITER ERROR: THE DRIVE DID NOT ANSWER WRITE (10) AT BLOCK 0 IN TIME, THE WRITE "
                    "WAS GIVEN UP\n"))
        << hung.outcome.output;
    EXPECT_FALSE(Has(hung.outcome, "BUSY")) << hung.outcome.output;
    EXPECT_FALSE(Has(hung.outcome, "burned\n")) << hung.outcome.output;
    // The time-out and no more: a second WRITE would have doubled it.
    EXPECT_GE(hung.took, kScaledWriteTimeout);
    EXPECT_LT(hung.took, 2 * kScaledWriteTimeout);
    EXPECT_EQ(discState().closedSessions, 0);

    expectTheNextBurnWorks(c.media);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, UnansweredWrite, ::testing::Values(
    MediaCase{"CdR", "cd-r"},
    MediaCase{"DvdPlusR", "dvd+r"},
    MediaCase{"DvdR", "dvd-r"},
    MediaCase{"DvdRam", "dvd-ram"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A DVD-R write whose first WRITE went unanswered leaves the track it reserved,
// empty. A next session that does not fit in it goes behind it, the reservation
// closed first (an empty session): the disc's table of contents leads readers to
// the new session, which tavrin-cli lists and copies back byte for byte. (The
// exported image starts with that empty session, which xorriso takes for a blank
// medium: verify-iso is not asked.)
TEST_F(TwoPrograms, AReservationTooSmallForTheNextSessionIsClosedAndTheSessionGoesBehindIt) {
    makeTree("tree", "data", 72);
    useRecorder("dvd-r", "hang_opcode = 2Ah\n");
    ASSERT_EQ(run("disc").exitCode, 0);
    const Timed hung = runTimed("burn tree/data", std::chrono::seconds(90), kShortTimeouts);
    ASSERT_EQ(hung.outcome.exitCode, 1) << hung.outcome.output;
    ASSERT_EQ(discState().tracks.size(), 1u);
    const uint32_t reserved = discState().tracks.front().reserved;
    ASSERT_GT(reserved, 0u) << "the failed write reserved its track";

    MakeFile(root_ / "tree/data/more.bin", 2 * reserved * kBlock, 73);
    useRecorder("dvd-r");
    const Outcome next = run("burn tree/data");
    ASSERT_EQ(next.exitCode, 0) << next.output;
    EXPECT_TRUE(Has(next, kBurned)) << next.output;
    const vrecorder::DiscState state = discState();
    EXPECT_EQ(state.closedSessions, 2);
    ASSERT_EQ(state.tracks.size(), 2u);
    EXPECT_EQ(state.tracks.front().recorded, reserved) << "the reservation closed, padded";
    EXPECT_EQ(StartOf(next), std::to_string(state.tracks.back().start)) << next.output;
    EXPECT_GT(state.tracks.back().start, state.tracks.front().start + reserved - 1);

    const Outcome listed = run("ls data");
    EXPECT_TRUE(Has(listed, "  more.bin\n")) << listed.output;
    const Outcome extracted = run("extract data -o out");
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    for (const char* file : {"more.bin", "nested/deeper/big.bin", "b2048.bin"}) {
        EXPECT_EQ(ReadAll(root_ / "out/data" / file), ReadAll(root_ / "tree/data" / file)) << file;
    }
}

// --- Ctrl-C while a command is pending -----------------------------------------

class CtrlCWhileAWriteIsPending : public TwoPrograms, public ::testing::WithParamInterface<MediaCase> {};

// The WRITE never answers and its time-out is left at its two minutes: the abort
// gives the request up within a second, the program ends with the abort's text
// and status, and the next burn writes the session from the disc's start.
TEST_P(CtrlCWhileAWriteIsPending, TakesEffectWithinASecondAndTheNextBurnWorks) {
    const MediaCase& c = GetParam();
    makeTree("tree", "data", 81);
    useRecorder(c.media, "hang_opcode = 2Ah\n");
    ASSERT_EQ(run("disc").exitCode, 0);

    Child burn(commandLine("burn tree/data"));
    ASSERT_TRUE(burn.Started());
    ASSERT_TRUE(burn.ReadUntil("progress: ")) << burn.Output();
    const auto interrupted = std::chrono::steady_clock::now();
    burn.Interrupt();
    ASSERT_TRUE(PollUntil([&] { return burn.Ended(); }, kAtOnce)) << burn.Output();
    const Seconds took = std::chrono::steady_clock::now() - interrupted;
    EXPECT_EQ(burn.Wait(), 130) << burn.Output();
    const Outcome ended{130, burn.Output()};
    EXPECT_TRUE(Has(ended, "interrupted: ")) << ended.output;
    EXPECT_TRUE(Has(ended, "tavrin-cli: OPERATION ABORTED BY USER\n")) << ended.output;
    EXPECT_FALSE(Has(ended, "burned\n")) << ended.output;
    // The pending WRITE is given up on within a second; the flush and the
    // program's end take a moment more.
    EXPECT_LT(took, Seconds(5));
    EXPECT_EQ(discState().closedSessions, 0);

    expectTheNextBurnWorks(c.media);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, CtrlCWhileAWriteIsPending, ::testing::Values(
    MediaCase{"CdR", "cd-r"},
    MediaCase{"DvdPlusR", "dvd+r"},
    MediaCase{"DvdR", "dvd-r"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace tavrin::test
