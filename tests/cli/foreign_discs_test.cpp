// Discs written by other programs: the images of tests/fixtures/discs (genisoimage
// and xorriso, made by make.sh there) recorded as the sessions of a virtual CD-R or
// DVD+R, then read by tavrin-cli as a user runs it: ls shows every entry with its
// size and date, extract copies the last session byte for byte, and burn --import
// writes a session that keeps the old files beside a new one, checked by the
// independent readers of verify-iso (xorriso among them).
#include <sys/stat.h>

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "recorders/virtual/disc_store.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/test_tools.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;
using vrecorder::DiscResult;
using vrecorder::MediaKind;

constexpr std::size_t kBlock = 2048;
// make.sh gives every source file this time (UTC); the images record it at offset 0.
constexpr std::time_t kSourceTime = 1709634030;  // 2024-03-05 10:20:30 UTC

fs::path Fixtures() {
    const char* source = std::getenv("TAVRIN_SOURCE_DIR");
    return fs::path(source != nullptr ? source : ".") / "tests" / "fixtures" / "discs";
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::time_t ModificationTime(const fs::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// The source time as ls shows it: local time of this machine.
std::string ShownSourceTime() {
    std::tm local{};
    const std::time_t when = kSourceTime;
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// A tree as a map: relative path to a file's size and a digest of its bytes, "/" for a folder.
using Tree = std::map<std::string, std::string>;

std::string Digest(const std::string& bytes) {
    return fmt::format("{} bytes, hash {:016x}", bytes.size(), std::hash<std::string>{}(bytes));
}

// A file of the disc and the source file (under src/) it holds.
using Holds = std::vector<std::pair<std::string, std::string>>;

Tree Expected(const Holds& files) {
    Tree tree;
    for (const auto& [path, source] : files) {
        tree[path] = Digest(ReadAll(Fixtures() / "src" / source));
        for (fs::path folder = fs::path(path).parent_path(); !folder.empty(); folder = folder.parent_path())
            tree[folder.string()] = "/";
    }
    return tree;
}

// Every file and folder below `top`; with `dated`, a file that lost the source
// time says so.
Tree TreeOf(const fs::path& top, bool dated) {
    Tree tree;
    for (const auto& item : fs::recursive_directory_iterator(top)) {
        const std::string name = fs::relative(item.path(), top).string();
        if (item.is_directory()) {
            tree[name] = "/";
        } else {
            const bool other = dated && ModificationTime(item.path()) != kSourceTime;
            tree[name] = Digest(ReadAll(item.path())) + (other ? " (other date)" : "");
        }
    }
    return tree;
}

// The first session of a genisoimage or xorriso fixture: its files under their Joliet names.
const Holds kOneByJoliet = {{"NOEXT", "one/NOEXT"},
                            {"docs/deep/a long name with spaces.txt", "one/docs/deep/a long name with spaces.txt"},
                            {"docs/numbers.txt", "one/docs/numbers.txt"},
                            {"empty", "one/empty"},
                            {"readme.txt", "one/readme.txt"},
                            {"中文名.txt", "one/中文名.txt"}};

Holds Plus(Holds files, const Holds& more) {
    for (const auto& [path, source] : more) {
        std::erase_if(files, [&](const auto& f) { return f.first == path; });
        files.emplace_back(path, source);
    }
    return files;
}

struct Session {
    std::string image;  // gzip-compressed, in the fixtures folder
    uint32_t start;     // the block make.sh laid it out for
};

struct ForeignDisc {
    std::string name;
    MediaKind media;
    std::vector<Session> sessions;
    Holds last;  // what the last session holds
    // What burn --import keeps of it when the compilation renames entries (none: as
    // it is), and the lines that report each rename.
    Holds kept = {};
    std::vector<std::string> renamed = {};
};

std::ostream& operator<<(std::ostream& os, const ForeignDisc& d) { return os << d.name; }

const std::vector<ForeignDisc> kDiscs = {
    {"GenisoimageJoliet", MediaKind::CdR, {{"genisoimage-J.iso.gz", 0}}, kOneByJoliet},
    {"GenisoimageJolietRockRidge", MediaKind::CdR, {{"genisoimage-J-R.iso.gz", 0}}, kOneByJoliet},
    // No Joliet tree: the Linux names (Rock Ridge), as Linux shows the disc.
    {"GenisoimageRockRidgeOnly", MediaKind::CdR, {{"genisoimage-R.iso.gz", 0}}, kOneByJoliet},
    // The enhanced descriptor is skipped; the primary tree holds the names as they are.
    {"GenisoimageIsoLevel4",
     MediaKind::CdR,
     {{"genisoimage-iso-level-4.iso.gz", 0}},
     {kOneByJoliet.begin(), kOneByJoliet.end() - 1}},
    {"GenisoimageSecondSession",
     MediaKind::CdR,
     {{"genisoimage-J-R.iso.gz", 0}, {"genisoimage-session-2.iso.gz", 11591}},
     Plus(kOneByJoliet, {{"readme.txt", "two/readme.txt"}, {"new/added.txt", "two/new/added.txt"}})},
    {"XorrisoTwoSessions",
     MediaKind::DvdPlusR,
     {{"xorriso-1.iso.gz", 0}, {"xorriso-2.iso.gz", 2272}},
     Plus(kOneByJoliet, {{"readme.txt", "two/readme.txt"}, {"new/added.txt", "two/new/added.txt"}})},
    // Names that differ only in letter case all come out under their own names; the
    // compilation of a new session numbers the later twin of each and says so.
    {"CaseTwins",
     MediaKind::CdR,
     {{"genisoimage-case.iso.gz", 0}},
     {{"Docs/a.txt", "case/Docs/a.txt"},
      {"docs/a.txt", "case/docs/a.txt"},
      {"README.TXT", "case/README.TXT"},
      {"Readme.txt", "case/Readme.txt"}},
     // The disc has Linux names: the import walks its ISO 9660 tree, where Readme.txt
     // comes first.
     {{"Docs/a.txt", "case/Docs/a.txt"},
      {"docs (2)/a.txt", "case/docs/a.txt"},
      {"README (2).TXT", "case/README.TXT"},
      {"Readme.txt", "case/Readme.txt"}},
     {"renamed: /README.TXT (on the disc) -> /README (2).TXT (another name there differs only in letter case)\n",
      "renamed: /docs (on the disc) -> /docs (2) (another name there differs only in letter case)\n"}},
};

class ForeignDiscs : public CliTest, public ::testing::WithParamInterface<ForeignDisc> {
protected:
    void SetUp() override {
        CliTest::SetUp();
        if (HasFatalFailure()) return;
        disc_ = root_ / "disc";
        std::ofstream(root_ / "recorders.ini") << "[recorder one]\ntype = virtual\ndisc = " << disc_.string() << "\n";
    }

    Outcome run(const std::string& arguments) const {
        return RunShell("cd " + Quoted(root_) + " && exec env TAVRIN_WAIT_SCALE=0.01 " +
                        program(root_ / "recorders.ini") + " " + arguments);
    }

    // The disc as the other program left it: each image recorded where it was laid
    // out for, each session closed with the disc left appendable.
    void Record(const ForeignDisc& disc) {
        auto store = vrecorder::DiscStore::create(disc_, disc.media);
        for (const Session& session : disc.sessions) {
            const fs::path image = root_ / "session.iso";
            const Outcome unpacked = RunShell("gzip -dc " + Quoted(Fixtures() / session.image) + " > " + Quoted(image));
            ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
            const std::string bytes = ReadAll(image);
            ASSERT_EQ(bytes.size() % kBlock, 0u) << session.image;
            ASSERT_EQ(store.disc().nextWritable(), session.start) << session.image;
            const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ASSERT_EQ(store.write(session.start, data), DiscResult::Ok) << session.image;
            ASSERT_EQ(store.closeSession(vrecorder::SessionClose::Appendable), DiscResult::Ok) << session.image;
        }
    }

    // The disc's blocks as one image, for the readers.
    fs::path Exported() const {
        const fs::path image = root_ / "disc.iso";
        vrecorder::DiscStore::open(disc_).exportImage(image);
        return image;
    }

    fs::path disc_;
};

std::string Basename(const std::string& path) { return fs::path(path).filename().string(); }

// Every folder of the last session listed: each entry by name, a file with its
// size and the date it was recorded with, shown in local time.
TEST_P(ForeignDiscs, LsShowsEveryEntry) {
    Record(GetParam());
    if (HasFatalFailure()) return;
    // Each folder with its entries: a file by its size, a folder by -1.
    std::map<std::string, std::map<std::string, int64_t>> byFolder;
    for (const auto& [path, source] : GetParam().last) {
        byFolder[fs::path(path).parent_path().string()][path] =
            static_cast<int64_t>(fs::file_size(Fixtures() / "src" / source));
        for (fs::path folder = fs::path(path).parent_path(); !folder.empty(); folder = folder.parent_path())
            byFolder[folder.parent_path().string()][folder.string()] = -1;
    }
    for (const auto& [folder, entries] : byFolder) {
        const Outcome listed = run("ls " + Quoted("/" + folder));
        ASSERT_EQ(listed.exitCode, 0) << folder << ": " << listed.output;
        for (const auto& [path, size] : entries) {
            const std::string line =
                size < 0 ? "  " + Basename(path) + "/\n"
                         : fmt::format("{:>12}  {}  {}\n", size, ShownSourceTime(), Basename(path));
            EXPECT_TRUE(Has(listed, line)) << line << listed.output;
        }
    }
}

TEST_P(ForeignDiscs, ExtractCopiesEveryFileByteForByte) {
    Record(GetParam());
    if (HasFatalFailure()) return;
    const Outcome extracted = run("extract / -o out");
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(TreeOf(root_ / "out", true), Expected(GetParam().last));
}

// A session of this program after the other's: the old files are referenced where
// they lie, the new one is written, and every reader finds them all.
TEST_P(ForeignDiscs, BurnImportKeepsTheFilesOfTheDisc) {
    const fs::path verifier = TestTool("verify-iso");
    if (!fs::exists(verifier)) GTEST_FAIL() << verifier << " is not there: is TAVRIN_SOURCE_DIR the checkout?";
    Record(GetParam());
    if (HasFatalFailure()) return;
    fs::create_directories(root_ / "extra");
    std::ofstream(root_ / "extra" / "more.txt") << "written by tavrin\n";

    // Renamed twins: without Linux names, whose case-distinct originals libcdio's
    // iso-read (in verify-iso) cannot map to the numbered Joliet names.
    const bool renames = !GetParam().kept.empty();
    const Outcome burned = run(renames ? "burn --no-rock --import extra" : "burn --import extra");
    ASSERT_EQ(burned.exitCode, 0) << burned.output;
    EXPECT_TRUE(Has(burned, "\nburned\n")) << burned.output;
    for (const std::string& line : GetParam().renamed) EXPECT_TRUE(Has(burned, line)) << line << burned.output;
    const vrecorder::DiscState state = vrecorder::DiscStore::open(disc_).disc().state();
    ASSERT_EQ(state.closedSessions, GetParam().sessions.size() + 1);
    const uint32_t start = state.tracks.back().start;
    EXPECT_TRUE(Has(burned, fmt::format("session start: {}\n", start))) << burned.output;

    // What the new session must hold, as a folder for verify-iso.
    const fs::path expected = root_ / "expected";
    const Holds& kept = GetParam().kept.empty() ? GetParam().last : GetParam().kept;
    for (const auto& [path, source] : kept) {
        fs::create_directories((expected / path).parent_path());
        fs::copy_file(Fixtures() / "src" / source, expected / path);
    }
    fs::copy(root_ / "extra", expected / "extra", fs::copy_options::recursive);
    const Outcome verified = RunShell(Quoted(verifier) + " " + Quoted(Exported()) + " --tree " + Quoted(expected) +
                                      " --session-start " + std::to_string(start));
    EXPECT_EQ(verified.exitCode, 0) << verified.output;

    // And this program reads its own session back.
    const Outcome extracted = run("extract / -o out");
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(TreeOf(root_ / "out", false), TreeOf(expected, false));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ForeignDiscs, ::testing::ValuesIn(kDiscs),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tavrin::test
