// Nothing the user adds is lost in silence: trees of ordinary Linux folders whose
// names or files the disc formats cannot take as they are. Each is saved with
// tavrin-cli save-iso; either every file comes back from every reader with its
// bytes (under its own name or the one the program reported), or the program
// failed before writing and named every item it would have left out.
#include <cstdlib>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"
#include "tests/support/test_tools.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

class NothingLeftOut : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        if (HasFatalFailure()) return;
        verifier_ = TestTool("verify-iso");
        if (!fs::exists(verifier_)) GTEST_FAIL() << verifier_ << " is not there: is TAVRIN_SOURCE_DIR the checkout?";
    }

public:
    // A file whose bytes tell it from every other file of the tree.
    void File(const std::string& relative, std::size_t size = 100) {
        const fs::path path = top() / relative;
        fs::create_directories(path.parent_path());
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(relative.size() * 7 + i * 31 + next_);
        ++next_;
        std::ofstream(path, std::ios::binary) << bytes;
    }

protected:
    fs::path tree() const { return root_ / "tree"; }
    fs::path top() const { return tree() / "t"; }

    Outcome Save(const std::string& options) const {
        return RunShell("cd " + Quoted(root_) + " && " + program() + " save-iso -o out.iso " + options + " tree/t");
    }

    // The renames the program reported: local path -> image path.
    static std::map<fs::path, std::string> Renames(const Outcome& saved) {
        std::map<fs::path, std::string> renames;
        static const std::regex line("renamed: (.*) -> (/.*) \\([^()]*\\)");
        std::istringstream lines(saved.output);
        for (std::string text; std::getline(lines, text);) {
            std::smatch m;
            if (!std::regex_match(text, m, line)) continue;
            std::string local = m[1];
            if (local.size() > 1 && local.back() == '/') local.pop_back();
            renames[fs::path(local)] = m[2];
        }
        return renames;
    }

    // The tree as the image should hold it: every regular file of the source under
    // its own path or its reported one, and not the `leftOut` ones.
    fs::path ExpectedTree(const Outcome& saved, const std::vector<std::string>& leftOut = {}) const {
        const auto renames = Renames(saved);
        const fs::path expected = root_ / "expected";
        std::function<std::string(const fs::path&)> imagePath = [&](const fs::path& local) -> std::string {
            if (const auto renamed = renames.find(local); renamed != renames.end()) return renamed->second;
            if (local == tree()) return "";
            return imagePath(local.parent_path()) + "/" + local.filename().string();
        };
        for (auto it = fs::recursive_directory_iterator(tree()); it != fs::recursive_directory_iterator(); ++it) {
            const fs::path relative = it->path().lexically_relative(top());
            bool skipped = false;
            for (const std::string& out : leftOut) skipped = skipped || relative == out;
            if (skipped) {
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            const fs::path target = expected / imagePath(it->path()).substr(1);
            if (it->is_directory()) {
                fs::create_directories(target);
            } else if (it->is_regular_file()) {
                fs::create_directories(target.parent_path());
                fs::copy_file(it->path(), target);
            }
        }
        return expected;
    }

    Outcome Verify(const fs::path& expected, const std::string& options = "") const {
        return RunShell(Quoted(verifier_) + " " + Quoted(root_ / "out.iso") + " --tree " + Quoted(expected) + " " +
                        options);
    }

    fs::path verifier_;
    int next_ = 0;
};

struct TreeCase {
    const char* label;
    std::function<void(NothingLeftOut&)> make;
};

class EveryFileReachesTheImage : public NothingLeftOut, public ::testing::WithParamInterface<TreeCase> {};

// verify-iso also extracts every file by its ISO 9660 path with libcdio, which looks
// the path up through the Linux names when a disc has them: the renamed tree is
// verified without them, and the Linux names are checked by xorriso, which must give
// back the local tree itself, nothing renamed.
TEST_P(EveryFileReachesTheImage, UnderItsOwnOrItsReportedName) {
    GetParam().make(*this);
    const Outcome saved = Save("--no-rock");
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    EXPECT_FALSE(Has(saved, "left out")) << saved.output;
    const Outcome verified = Verify(ExpectedTree(saved));
    EXPECT_EQ(verified.exitCode, 0) << saved.output << verified.output;

    if (std::system("command -v xorriso >/dev/null 2>&1") != 0) return;
    const Outcome rock = Save("");
    ASSERT_EQ(rock.exitCode, 0) << rock.output;
    const Outcome extracted = RunShell("cd " + Quoted(root_) +
                                       " && xorriso -indev out.iso -osirrox on -extract / linux >/dev/null 2>&1"
                                       " && diff -r linux/t tree/t");
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
}

INSTANTIATE_TEST_SUITE_P(
    Trees, EveryFileReachesTheImage,
    ::testing::Values(
        // In every folder two names differ only in case, whatever the listing order.
        TreeCase{"CaseTwinsInEveryFolder",
                 [](auto& t) {
                     for (const char* folder : {"a", "b", "c", "d"}) {
                         t.File(std::string(folder) + "/Same.txt");
                         t.File(std::string(folder) + "/same.txt");
                     }
                 }},
        TreeCase{"CaseTwinFoldersAndFiles",
                 [](auto& t) {
                     t.File("Photos/x.jpg");
                     t.File("photos/y.jpg");
                     t.File("a.jpg");
                     t.File("A.JPG");
                     t.File("\xE9\x96\x98.txt");  // 閘 and 長: GBK trail bytes 6Ch and 4Ch
                     t.File("\xE9\x95\xB7.txt");
                 }},
        TreeCase{"NamesWithoutAGbkForm",
                 [](auto& t) {
                     t.File("fran\xC3\xA7" "ais.txt");
                     t.File("na\xC3\xAFve.txt");
                     t.File("\xCE\xAD\xCE\xBD\xCE\xB1.txt");           // Greek with a tonos
                     t.File("\xED\x95\x9C\xEA\xB8\x80.txt");           // Korean
                     t.File("caf\xC3\xA9/\xF0\x9F\x98\x80.txt");       // an emoji in a folder GBK cannot name
                     t.File("caf\xC3\xA9/\xF0\x9F\x98\x81.txt");
                 }},
        TreeCase{"IsoNamesThatCollide",
                 [](auto& t) {
                     t.File("\xE6\x96\x87\xE4\xBB\xB6.txt");  // 文件.txt, 一月.txt, 二月.txt
                     t.File("\xE4\xB8\x80\xE6\x9C\x88.txt");
                     t.File("\xE4\xBA\x8C\xE6\x9C\x88.txt");
                     t.File("a b.txt");
                     t.File("a_b.txt");
                     t.File("Program Files (x86)/one.dll");
                     t.File("Program Files (x64)/two.dll");
                     for (int i = 0; i < 12; ++i) t.File("entry with a very long name " + std::to_string(i) + ".txt");
                 }},
        TreeCase{"JolietForbiddenAndLongNames",
                 [](auto& t) {
                     t.File("a:b.txt");
                     t.File("what?.txt");
                     t.File("star*.txt");
                     t.File("semi;colon.txt");
                     t.File("back\\slash.txt");
                     t.File(std::string(100, 'n') + ".txt");  // 104 characters
                     t.File(std::string(104, 'n') + ".txt");  // 108
                     t.File(std::string(200, 'x') + ".jpeg");
                     t.File(std::string(120, 'f') + "/inner.txt");
                 }}),
    [](const auto& info) { return std::string(info.param.label); });

// Files that cannot be recorded fail the job before anything is written, each named;
// with --skip-unsupported the rest is saved and the count said at the end.
TEST_F(NothingLeftOut, WhatCannotBeRecordedFailsTheJobUnlessSkipped) {
    File("a/kept.txt");
    File("z/kept.txt");
    fs::create_symlink(top() / "nowhere", top() / "a/dangling");
    fs::create_directories(top() / "m");
    ASSERT_EQ(::mkfifo((top() / "m/fifo").c_str(), 0644), 0);
    fs::create_directory_symlink(top(), top() / "m/loop");

    const Outcome refused = Save("");
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_FALSE(fs::exists(root_ / "out.iso"));
    EXPECT_TRUE(Has(refused, "left out: " + (top() / "a/dangling").string() + " (a symbolic link to nothing)"))
        << refused.output;
    EXPECT_TRUE(Has(refused, "left out: " + (top() / "m/fifo").string() + " (not a regular file"))
        << refused.output;
    EXPECT_TRUE(Has(refused, "left out: " + (top() / "m/loop").string() + "/ (a symbolic link back into"))
        << refused.output;
    EXPECT_TRUE(Has(refused, "3 items cannot be recorded; nothing was written")) << refused.output;

    const Outcome saved = Save("--skip-unsupported");
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    EXPECT_TRUE(Has(saved, "3 items left out\n")) << saved.output;
    const Outcome verified = Verify(ExpectedTree(saved, {"a/dangling", "m/fifo", "m/loop"}));
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
}

// Files and folders the user may not read are found while adding, not half-way
// through the write. Root reads everything: the program runs without that power.
TEST_F(NothingLeftOut, UnreadableFilesAndFoldersAreNamed) {
    File("open/kept.txt");
    File("secret.txt");
    File("closed/inside.txt");
    ::chmod((top() / "secret.txt").c_str(), 0);
    ::chmod((top() / "closed").c_str(), 0);
    const Outcome refused = RunShell("cd " + Quoted(root_) +
                                     " && setpriv --bounding-set -dac_override,-dac_read_search " + program() +
                                     " save-iso -o out.iso tree/t");
    ::chmod((top() / "closed").c_str(), 0755);
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_TRUE(Has(refused, "left out: " + (top() / "secret.txt").string() + " (cannot be read")) << refused.output;
    EXPECT_TRUE(Has(refused, "left out: " + (top() / "closed").string() + "/ (cannot be read")) << refused.output;
    EXPECT_FALSE(fs::exists(root_ / "out.iso"));
}

// Without Joliet only the ISO 9660 names are left: they must tell every file apart,
// so that every reader extracts every file.
TEST_F(NothingLeftOut, IsoNamesAloneTellEveryFileApart) {
    File("\xE6\x96\x87\xE4\xBB\xB6.txt");
    File("\xE4\xB8\x80\xE6\x9C\x88.txt");
    File("a b.txt");
    File("a_b.txt");
    File("A_B.TXT");
    File("Program Files (x86)/same.dll");
    File("Program Files (x64)/same.dll");
    for (int i = 0; i < 12; ++i) File("entry with a very long name " + std::to_string(i) + ".txt");
    // verify-iso compares a disc without Joliet with its plain ISO 9660 names, which
    // readers that take the Linux names do not show: this image carries none.
    const Outcome saved = Save("--no-rock --no-joliet");
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    const Outcome verified = Verify(tree(), "--no-joliet");
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
}

}  // namespace
}  // namespace tavrin::test
