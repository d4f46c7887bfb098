// A folder tree with what only the Linux names and attributes carry (names of up to
// 255 bytes, names outside UCS-2, executables, dot-files, times before 1970 and after
// 2038), added as the application adds it, laid out with and without them, and read
// back by the independent readers that are installed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/iso/layout.h"
#include "tests/compilation/burner_fixture.h"
#include "tests/iso/image_check.h"

namespace tavrin::testing {
namespace {

bool Installed(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

void ExpectAll(const CommandRun& listed, const std::vector<std::string>& expected) {
    EXPECT_EQ(listed.status, 0) << listed.output;
    for (const std::string& text : expected) {
        EXPECT_NE(listed.output.find(text), std::string::npos) << text << "\n" << listed.output;
    }
}

const std::string kLongName = std::string(251, 'L') + ".txt";  // 255 bytes
const std::string kSmile = "smile \xF0\x9F\x98\x80.txt";       // U+1F600, outside UCS-2
const std::string kWenJian = "\xE6\x96\x87\xE4\xBB\xB6.txt";   // 文件.txt
const std::string kLongFolder = "a folder whose name is longer than the one hundred and three characters "
                                "that a Joliet name can hold";
constexpr std::time_t kOld = -458'438'400;    // 1955-06-23 00:00:00 UTC
constexpr std::time_t kNew = 4'102'444'800;   // 2100-01-01 00:00:00 UTC

struct SourceFile {
    std::string path;  // UTF-8, below the source folder
    mode_t mode;
    std::time_t time;  // 0: leave it
};

// Names Joliet holds as they are: the tree verify-iso compares every reader with.
const std::vector<SourceFile> kPlainTree{{"run.sh", 0755, 0},
                                         {".profile", 0600, 0},
                                         {kWenJian, 0644, 0},
                                         {"old.txt", 0644, kOld},
                                         {"new.txt", 0640, kNew},
                                         {"bin/tool", 0750, 0}};
// Names only the Linux names hold.
const std::vector<SourceFile> kLinuxOnly{{kLongName, 0644, 0}, {kSmile, 0644, 0}, {kLongFolder + "/inner.txt", 0644, 0}};

class RockRidgeReaders : public BurnerTest {
protected:
    void Make(const std::vector<SourceFile>& files) {
        ASSERT_TRUE(folder.valid());
        for (const SourceFile& file : files) {
            const std::filesystem::path path = source / file.path;
            std::filesystem::create_directories(path.parent_path());
            WriteBytes(path, Bytes(file.path.size() + 3, 'r'));
            ASSERT_EQ(::chmod(path.c_str(), file.mode), 0);
            if (file.time == 0) continue;
            const timespec times[2] = {{file.time, 0}, {file.time, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
        }
    }

    // The image of the source folder's contents at the root.
    std::filesystem::path Image(const std::string& name, bool rock) {
        EXPECT_TRUE(burner.ClearAll(TvxCDBurner::kDefaultMaxFiles, TvxCDBurner::kDefaultMaxDirs));
        burner.RockRidge = rock;
        burner.IdVolume = "Rock Test";
        EXPECT_TRUE(burner.InsertDir(burner.Root(), source.string() + "/", "*.*", 63, true, false, false));
        EXPECT_TRUE(iso::Prepare(burner, true));
        const std::filesystem::path image = folder / name;
        WriteBytes(image, SessionImage(burner));
        return image;
    }

    const std::filesystem::path source = folder / "src";
};

TEST_F(RockRidgeReaders, ShowTheLocalNamesModesAndTimes) {
    Make(kPlainTree);
    Make(kLinuxOnly);
    const std::string image = Image("rock.iso", true).string();

    if (Installed("xorriso")) {
        const CommandRun listed =
            Capture("TZ=UTC xorriso -return_with SORRY 32 -indev " + image + " -find / -exec lsdl 2>&1");
        ExpectAll(listed, {"-rwxr-xr-x    1 0        0               9 ", "'/run.sh'", "-rw-------    1 0        0", "'/.profile'",
              "'/" + kLongName + "'", "'/" + kSmile + "'", "'/" + kWenJian + "'", "'/" + kLongFolder + "/inner.txt'",
              "Jun 23  1955 '/old.txt'", "Jan  1  2100 '/new.txt'", "'/bin/tool'",
              "-rwxr-x---"});
    }
    if (Installed("bsdtar")) {
        const CommandRun listed = Capture("TZ=UTC bsdtar -tvf " + image + " 2>&1");
        ExpectAll(listed, {"-rwxr-xr-x  1 0      0           9 ", " ./run.sh\n", "-rw-------", " ./.profile\n",
                           " ./" + kLongName + "\n", " ./" + kSmile + "\n", " ./" + kLongFolder + "/inner.txt\n",
                           "Jun 23  1955 ./old.txt", "Jan  1  2100 ./new.txt"});
    }
    // 7-Zip reads the Linux names of a disc without a Joliet tree, from the record
    // alone: it follows no continuation area (a 255-byte name is not in the record)
    // and takes the record's date, which holds no date before 1980.
    if (Installed("7z")) {
        burner.JolietFileSystem = false;
        const std::string alone = Image("alone.iso", true).string();
        const CommandRun listed = Capture("TZ=UTC 7z l -slt " + alone + " 2>&1");
        ExpectAll(listed, {"Path = " + kSmile + "\n", "Path = " + kLongFolder + "/inner.txt\n",
                           "Path = run.sh\nFolder = -\nSize = 9\n", "Mode = -rwxr-xr-x", "Mode = -rw-------",
                           "Path = " + kWenJian + "\n", "Modified = 2100-01-01 00:00:00"});
    }
    if (Installed("isoinfo")) {
        const CommandRun listed = Capture("isoinfo -R -l -i " + image + " 2>&1");
        ExpectAll(listed, {" run.sh ", " .profile ", " " + kLongName + " ", " " + kSmile + " ",
                                            " " + kLongFolder + " ", "-rwxr-xr-x"});
    }
}

TEST_F(RockRidgeReaders, LeaveTheJolietTreeAsItWas) {
    if (!Installed("isoinfo")) GTEST_FAIL() << "isoinfo is not installed: apt-get install genisoimage (./setup.sh does)";
    Make(kPlainTree);
    Make(kLinuxOnly);
    const std::string with = Image("rock.iso", true).string();
    const std::string without = Image("plain.iso", false).string();
    const CommandRun a = Capture("isoinfo -J -f -i " + with);
    const CommandRun b = Capture("isoinfo -J -f -i " + without);
    EXPECT_EQ(a.status, 0);
    EXPECT_FALSE(a.output.empty());
    EXPECT_EQ(a.output, b.output);
}

// verify-iso compares the readers with the Joliet names, or with the plain ISO 9660
// names without Joliet, which readers that take the Linux names (7-Zip, libcdio) no
// longer show: the Joliet disc is the one it can judge.
TEST_F(RockRidgeReaders, PassTheProjectVerifier) {
    const auto verifier = Verifier();
    if (!verifier) GTEST_FAIL() << "verify-iso is not there: is TAVRIN_SOURCE_DIR the checkout?";
    Make(kPlainTree);
    const std::string image = Image("verify.iso", true).string();
    const CommandRun verified = Capture(verifier->string() + " " + image + " --tree " + source.string());
    EXPECT_EQ(verified.status, 0) << verified.output;
    EXPECT_EQ(verified.output.find("FAIL"), std::string::npos) << verified.output;
}

}  // namespace
}  // namespace tavrin::testing
