// tavrin-cli erase, eject and load against virtual recorders that finish their
// long operations at once.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recorders/virtual/disc_store.h"
#include "recorders/virtual/recorder_store.h"
#include "tests/cli/cli_fixture.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;
using vrecorder::MediaKind;

// Fixture that builds a virtual disc under root_/disc and its recorder settings under root_/tray.
// Each test writes an ini naming both paths, runs the CLI against it, then inspects the stored
// disc or tray state directly.
class CliErase : public CliTest {
protected:
    // A disc of `kind` holding one closed session (or, on random media, data at
    // block 0) in a recorder of its own.
    std::string recorderWithData(MediaKind kind) {
        disc_ = root_ / "disc";
        tray_ = root_ / "tray";
        auto store = vrecorder::DiscStore::create(disc_, kind);
        // Only DVD+RW is formatted here before any data is written to it.
        if (kind == MediaKind::DvdPlusRw) {
            EXPECT_EQ(store.format(0x26), vrecorder::DiscResult::Ok);
        }
        // The data is 16 blocks of 2048 bytes (32768 bytes) of 0x5A, so any of it left at block 0
        // after an erase shows up as non-zero bytes in discBlank.
        const std::vector<uint8_t> data(16 * 2048, 0x5A);
        EXPECT_EQ(store.write(store.disc().nextWritable().value_or(0), data), vrecorder::DiscResult::Ok);
        // A track and session are closed only when the medium still reports a next writable block
        // after the write. A disc that reports none keeps just its data.
        if (store.disc().nextWritable()) {
            EXPECT_EQ(store.closeTrack(), vrecorder::DiscResult::Ok);
            EXPECT_EQ(store.closeSession(vrecorder::SessionClose::Appendable), vrecorder::DiscResult::Ok);
        }
        vrecorder::RecorderConfig config;
        config.disc = disc_;
        // The tray settings are stored apart from the disc, so later tests can read trayOpen back
        // through loadRecorderConfig.
        vrecorder::saveRecorderConfig(tray_, config);
        return "[recorder one]\ntype = virtual\ndisc = " + disc_.string() + "\nrecorder = " + tray_.string() + "\n";
    }

    Outcome run(const std::string& arguments, const std::string& ini) const {
        // recorders.ini is rewritten on every run, so a case can append extra keys to the section
        // that recorderWithData returns.
        std::ofstream(root_ / "recorders.ini") << ini;
        return RunShell(program(root_ / "recorders.ini") + " " + arguments);
    }

    // Counts as blank when block 0 is all zeros and no closed session or track remains. If block 0
    // cannot be read, only the session and track counts decide.
    bool discBlank() const {
        const auto store = vrecorder::DiscStore::open(disc_);
        std::vector<uint8_t> block(2048, 0);
        if (store.read(0, block) == vrecorder::DiscResult::Ok)
            for (uint8_t b : block) if (b != 0) return false;
        return store.disc().state().closedSessions == 0 && store.disc().state().tracks.empty();
    }

    fs::path disc_;
    fs::path tray_;
};

TEST_F(CliErase, ErasesEachRewritableMedium) {
    struct Case {
        MediaKind kind;
        const char* arguments;
    };
    const Case cases[] = {{MediaKind::CdRw, "erase"},
                          {MediaKind::DvdRwSequential, "erase -d 0 --full"},
                          {MediaKind::DvdPlusRw, "erase"},
                          {MediaKind::DvdRam, "erase"}};
    for (const Case& c : cases) {
        // Removing the previous case's disc and tray lets DiscStore::create and saveRecorderConfig
        // start each medium from nothing.
        fs::remove_all(root_ / "disc");
        fs::remove_all(root_ / "tray");
        const Outcome r = run(c.arguments, recorderWithData(c.kind));
        EXPECT_EQ(r.exitCode, 0) << c.arguments << ": " << r.output;
        EXPECT_TRUE(Has(r, "\nerased\n")) << r.output;
        EXPECT_TRUE(discBlank()) << c.arguments;
    }
}

TEST_F(CliErase, WriteOnceDiscFailsAndKeepsItsData) {
    const Outcome r = run("erase", recorderWithData(MediaKind::CdR));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r, "tavrin-cli: the disc could not be erased: CD-R is not a rewritable disc\n")) << r.output;
    EXPECT_FALSE(Has(r, "\nerased\n")) << r.output;
    // The refused erase must leave the one session written by recorderWithData closed on the disc.
    EXPECT_EQ(vrecorder::DiscStore::open(disc_).disc().state().closedSessions, 1);
}

// A rewritable disc just put in and still spinning up (NOT READY, BECOMING READY
// for a while) is waited for as the disc information waits, not taken for a
// write-once disc or for no disc, and then erased.
TEST_F(CliErase, ADiscStillSpinningUpIsWaitedFor) {
    struct Case {
        MediaKind kind;
        const char* arguments;
    };
    const Case cases[] = {{MediaKind::CdRw, "erase"},
                          {MediaKind::DvdRwSequential, "erase"},
                          {MediaKind::DvdPlusRw, "erase"},
                          {MediaKind::DvdRam, "erase"},
                          {MediaKind::DvdRwSequential, "erase --full"}};
    for (const Case& c : cases) {
        fs::remove_all(root_ / "disc");
        fs::remove_all(root_ / "tray");
        // The delay key is appended after the recorder's own lines, so it falls in the same
        // [recorder one] section.
        const std::string ini = recorderWithData(c.kind) + "not_ready_after_load_ms = 300\n";
        const Outcome r = run(c.arguments, ini);
        EXPECT_EQ(r.exitCode, 0) << vrecorder::mediaFigures(c.kind).displayName << ": " << r.output;
        EXPECT_TRUE(Has(r, "\nerased\n")) << r.output;
        EXPECT_TRUE(discBlank()) << vrecorder::mediaFigures(c.kind).displayName;
    }
}

TEST_F(CliErase, EjectOpensAndLoadClosesTheTray) {
    const std::string ini = recorderWithData(MediaKind::CdRw);
    const Outcome eject = run("eject", ini);
    EXPECT_EQ(eject.exitCode, 0) << eject.output;
    EXPECT_TRUE(Has(eject, "\nejected\n")) << eject.output;
    // The eject is confirmed through the stored tray setting, not only through the printed line.
    EXPECT_TRUE(vrecorder::loadRecorderConfig(tray_).trayOpen);

    // The same ini is reused, so load acts on the tray file that eject just opened.
    const Outcome load = run("load -d 0:0:0", ini);
    EXPECT_EQ(load.exitCode, 0) << load.output;
    EXPECT_TRUE(Has(load, "\nloaded\n")) << load.output;
    EXPECT_FALSE(vrecorder::loadRecorderConfig(tray_).trayOpen);
}

}  // namespace
}  // namespace tavrin::test
