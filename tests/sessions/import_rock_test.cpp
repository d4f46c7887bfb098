// Importing discs with Linux names and attributes (Rock Ridge): the project's own
// discs, other programs' discs, and the same patched into hostile ones (names that
// would leave a folder, entries with bad lengths, continuation areas that loop, cross
// a block or lie beyond the disc).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/iso/both_endian.h"
#include "engine/iso/rock_ridge.h"
#include "engine/sessions/import_texts.h"
#include "engine/sessions/record_reader.h"
#include "tests/sessions/session_disc.h"

namespace tavrin::test {
namespace {

namespace rock = iso::rock;

const std::string kLongName = std::string(200, 'n') + ".txt";
const std::string kSmile = "smile \xF0\x9F\x98\x80.txt";  // outside UCS-2

bool Installed(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Text(std::string_view format) { return std::string(format.substr(0, format.find("{}"))); }

class ImportRock : public SessionDisc {
protected:
    // \run.sh (rwxr-x---), \plain.txt, \ab, \<200 n>.txt, \smile 😀.txt, \sub\inner.txt.
    Bytes RockImage(bool joliet) {
        burner_.JolietFileSystem = joliet;
        burner_.RockRidge = true;
        for (const std::string& name : {std::string("run.sh"), std::string("plain.txt"), std::string("ab"), kLongName,
                                        kSmile}) {
            AddFile(burner_.Root(), name, 100, 1, true);
        }
        AddFile(AddDir(burner_.Root(), "sub"), "inner.txt", 10, 1, true);
        TFEntry& run = *burner_.FindFile("\\", "run.sh");
        run.Local->posix.mode = 0100750;
        expected_ = run.Local->posix;
        return SaveImage();
    }

    // The own names of the root's entries, UTF-8, sorted.
    std::vector<std::string> RootNames() const {
        std::vector<std::string> names;
        for (PFileEntry e = burner_.Root()->FirstEntry; e != nullptr; e = e->Next) {
            names.push_back(platform::GbkToUtf8(e->OwnName()).value_or("?"));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    platform::PosixAttributes expected_;
};

const std::vector<std::string> kRockNames = {"ab", kLongName, "plain.txt", "run.sh", kSmile, "sub"};

class ImportRockDisc : public ImportRock, public ::testing::WithParamInterface<bool> {};

// With a Joliet tree too, the Linux names are taken, as Linux takes them.
TEST_P(ImportRockDisc, TakesTheLinuxNamesAndAttributes) {
    {
        Press(RockImage(GetParam()));
        ASSERT_TRUE(Import(1)) << AllLines();
        EXPECT_FALSE(Saw("ERROR")) << AllLines();
        EXPECT_EQ(RootNames(), kRockNames);
        const PFileEntry run = burner_.FindFile("\\", "run.sh");
        ASSERT_NE(run, nullptr);
        ASSERT_NE(run->KnownPosix(), nullptr);
        EXPECT_EQ(run->KnownPosix()->mode, 0100750u);
        EXPECT_EQ(run->KnownPosix()->modified, expected_.modified);
        EXPECT_EQ(run->KnownPosix()->accessed, expected_.accessed);
        EXPECT_EQ(run->KnownPosix()->uid, 0u);  // written without --keep-owner
        // The folder's own entries come back too.
        const PDirEntry sub = burner_.FindDir("\\sub");
        ASSERT_NE(sub, nullptr);
        ASSERT_NE(sub->FirstEntry, nullptr);
        EXPECT_EQ(sub->FirstEntry->OwnName(), "inner.txt");
    }
}

INSTANTIATE_TEST_SUITE_P(Joliet, ImportRockDisc, ::testing::Bool());

struct Peer {
    std::string tool;
    std::string command;  // %s: the source folder, %o: the image
};

std::ostream& operator<<(std::ostream& os, const Peer& p) { return os << p.tool; }

class PeerDiscs : public ImportRock, public ::testing::WithParamInterface<Peer> {};

// Another program's disc without Joliet: the names Linux shows, not the 8.3 ones.
TEST_P(PeerDiscs, KeepTheirLinuxNames) {
    const Peer& peer = GetParam();
    if (!Installed(peer.tool)) GTEST_FAIL() << peer.tool << " is not installed (./setup.sh installs it)";
    {
        const fs::path source = root_ / ("peer-" + peer.tool);
        fs::create_directories(source / "Long Folder Name");
        testing::WriteAll((source / "Long Folder Name/holiday photo 2024.jpg").string(), Bytes(3000, 7));
        ::chmod((source / "Long Folder Name/holiday photo 2024.jpg").c_str(), 0600);
        const fs::path image = root_ / (peer.tool + ".iso");
        std::string command = peer.command;
        command.replace(command.find("%o"), 2, image.string());
        command.replace(command.find("%s"), 2, source.string());
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        Press(testing::ReadAll(image.string()));
        ASSERT_TRUE(Import(1)) << AllLines();
        EXPECT_EQ(Paths(), (std::vector<std::string>{"Long Folder Name", "Long Folder Name\\holiday photo 2024.jpg"}))
            << AllLines();
        const PFileEntry photo = burner_.FindFile("\\Long Folder Name", "holiday photo 2024.jpg");
        ASSERT_NE(photo, nullptr);
        ASSERT_NE(photo->KnownPosix(), nullptr);
        EXPECT_EQ(photo->KnownPosix()->mode & 0777, 0600u);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, PeerDiscs,
                         ::testing::Values(Peer{"genisoimage", "genisoimage -quiet -R -o %o %s"},
                                           Peer{"xorriso", "xorriso -outdev %o -map %s / -commit >/dev/null 2>&1"}),
                         [](const auto& info) { return info.param.tool; });

// A tree deeper than 8 levels: genisoimage moves the deepest folders to rr_moved and
// leaves a link where each belongs; the import puts them back, as Linux and xorriso
// show the disc (rr_moved stays, empty).
TEST_F(ImportRock, MovedFoldersArePutBack) {
    if (!Installed("genisoimage")) GTEST_FAIL() << "genisoimage is not installed: apt-get install genisoimage (./setup.sh does)";
    const fs::path source = root_ / "deep";
    const std::string deepest = "a/b/c/d/e/f/g/h/i/j";
    fs::create_directories(source / deepest);
    testing::WriteAll((source / deepest / "file.txt").string(), Bytes(10, 1));
    const fs::path image = root_ / "deep.iso";
    ASSERT_EQ(std::system(("genisoimage -quiet -R -o " + image.string() + " " + source.string()).c_str()), 0);
    Press(testing::ReadAll(image.string()));
    ASSERT_TRUE(Import(1)) << AllLines();
    EXPECT_FALSE(Saw("ERROR")) << AllLines();
    std::vector<std::string> expected{"rr_moved"};
    std::string path;
    for (const char* part : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}) {
        path += (path.empty() ? "" : "\\") + std::string(part);
        expected.push_back(path);
    }
    expected.push_back(path + "\\file.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Paths(), expected) << AllLines();
}

// Where a byte string lies in the image; its size when it does not.
std::size_t Search(const Bytes& image, const std::string& bytes, std::size_t from = 0) {
    const auto at = std::search(image.begin() + static_cast<std::ptrdiff_t>(from), image.end(), bytes.begin(),
                                bytes.end());
    return static_cast<std::size_t>(at - image.begin());
}

std::size_t Find(const Bytes& image, const std::string& bytes) {
    const std::size_t at = Search(image, bytes);
    if (at == image.size()) ADD_FAILURE() << "not in the image: " << bytes;
    return at;
}

std::string NameEntry(const std::string& name) {
    return std::string("NM") + static_cast<char>(rock::nm::kName + name.size()) + '\x01' + '\x00' + name;
}

// The CE entry of the long name's record: the one whose area starts with the NM entry
// of a name (the root's self record continues with a 5-byte NM entry of no name).
std::size_t LongNameContinuation(const Bytes& image) {
    const std::string ce = std::string("CE") + static_cast<char>(rock::ce::kBytes) + '\x01';
    for (std::size_t at = Search(image, ce); at < image.size(); at = Search(image, ce, at + 1)) {
        const std::size_t area = sessions::ReadLE32(image, at + rock::ce::kBlock) * kBlockBytes +
                                 sessions::ReadLE32(image, at + rock::ce::kOffset);
        if (area + 2 < image.size() && image[area] == 'N' && image[area + 1] == 'M' &&
            image[area + 2] > rock::nm::kName) {
            return at;
        }
    }
    ADD_FAILURE() << "no continuation of the long name";
    return 0;
}

struct RockHostileCase {
    const char* name;
    std::function<void(Bytes&)> patch;
    std::string gone;      // the Linux name the import no longer gives
    std::string instead;   // the name it gives instead (the plain ISO 9660 one); empty: none
    std::string line;
};

std::ostream& operator<<(std::ostream& os, const RockHostileCase& c) { return os << c.name; }

const std::vector<RockHostileCase> kRockHostileCases = {
    {"NameWithSlash", [](Bytes& image) { image[Find(image, NameEntry("plain.txt")) + rock::nm::kName + 2] = '/'; },
     "plain.txt", "PLAIN.TXT", Text(sessions::texts::kRockUnusableName)},
    {"NameDotDot",
     [](Bytes& image) {
         const std::size_t at = Find(image, NameEntry("ab"));
         image[at + rock::nm::kName] = image[at + rock::nm::kName + 1] = '.';
     },
     "ab", "AB", Text(sessions::texts::kRockUnusableName)},
    // PX opens every entry's area: a length past the area loses the name after it.
    {"EntryLengthPastTheArea",
     [](Bytes& image) {
         const std::size_t name = Find(image, NameEntry("plain.txt"));
         image[name - rock::tf::kBytes - rock::px::kBytes + rock::kLength] = 0xF0;
     },
     "plain.txt", "PLAIN.TXT", Text(sessions::texts::kRockBrokenArea)},
    {"EntryLengthZero",
     [](Bytes& image) { image[Find(image, NameEntry("plain.txt")) + rock::kLength] = 0; }, "plain.txt", "PLAIN.TXT",
     Text(sessions::texts::kRockBrokenArea)},
    {"ContinuationBeyondTheDisc",
     [](Bytes& image) { iso::PutBoth32(image, LongNameContinuation(image) + rock::ce::kBlock, 0x00F00000); },
     kLongName, "", "LIES BEYOND THE DISC"},
    {"ContinuationCrossingItsBlock",
     [](Bytes& image) { iso::PutBoth32(image, LongNameContinuation(image) + rock::ce::kOffset, 2000); }, kLongName, "",
     "CROSSES ITS BLOCK"},
    // The CE entry points back at its own record's area: read once, not for ever.
    {"ContinuationLoop",
     [](Bytes& image) {
         const std::size_t ce = LongNameContinuation(image);
         const std::size_t area = ce - rock::tf::kBytes - rock::px::kBytes;
         iso::PutBoth32(image, ce + rock::ce::kBlock, static_cast<uint32_t>(area / kBlockBytes));
         iso::PutBoth32(image, ce + rock::ce::kOffset, static_cast<uint32_t>(area % kBlockBytes));
         iso::PutBoth32(image, ce + rock::ce::kAreaLength, rock::px::kBytes + rock::tf::kBytes + rock::ce::kBytes);
     },
     kLongName, "", "WAS READ ALREADY"},
};

class RockHostileDiscs : public ImportRock, public ::testing::WithParamInterface<RockHostileCase> {};

TEST_P(RockHostileDiscs, KeepThePlainNameAndReportTheRest) {
    const RockHostileCase& c = GetParam();
    Bytes image = RockImage(false);
    c.patch(image);
    if (HasFatalFailure()) return;
    Press(image);
    ASSERT_TRUE(Import(1)) << AllLines();
    const std::vector<std::string> names = RootNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), c.gone), 0) << AllLines();
    if (!c.instead.empty()) {
        EXPECT_EQ(std::count(names.begin(), names.end(), c.instead), 1) << AllLines();
    }
    // Every other entry keeps its Linux name, and every entry is there.
    EXPECT_EQ(names.size(), kRockNames.size());
    EXPECT_TRUE(Saw(c.line)) << AllLines();
}

INSTANTIATE_TEST_SUITE_P(Table, RockHostileDiscs, ::testing::ValuesIn(kRockHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin::test
