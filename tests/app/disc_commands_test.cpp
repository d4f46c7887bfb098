// The commands that use the recorder, against the virtual recorder: Start Burn and
// its read-back, Abort, Save ISO's names, Burn ISO onto an appendable disc, Erase,
// and the preferences they read.
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QListWidget>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QCheckBox>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/app/app_tests.h"
#include "app/info_dialogs.h"
#include "app/main_window.h"
#include "app/preferences_dialog.h"
#include "engine/device/transport.h"
#include "engine/drive/wait_ready.h"
#include "engine/sessions/extract.h"
#include "engine/sessions/import.h"
#include "recorders/virtual/disc_store.h"
#include "recorders/virtual/recorder_store.h"
#include "tests/support/test_tools.h"

namespace tavrin::app {

namespace fs = std::filesystem;

class DiscCommandsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QStringList messages_;
    std::optional<QString> answer_;
    bool confirmAnswer_ = true;
    int confirmations_ = 0;
    std::vector<std::string> debug_;
    std::unique_ptr<TFGUI> w_;

    fs::path folder() const { return fs::path(dir_.path().toStdString()); }
    std::string content() const { return std::string(300000, 'z'); }

    // `waitsPerMs`: microseconds the window's waits for the drive take per millisecond
    // of a real drive's; they follow the recorder's time scale.
    void Start(const std::string& media, const std::string& timeScale = "0", const std::string& faults = {},
               int waitsPerMs = 10) {
        UseVirtualRecorder(folder(), media, timeScale, faults);
        WindowEnvironment environment;
        environment.folder = folder();
        environment.showMessage = [this](const QString& m) { messages_ << m; };
        environment.askText = [this](const QString&, const QString&, const QString&) { return answer_; };
        environment.askImageFile = [this] { return answer_; };
        environment.confirm = [this](const QString&, const QString&) {
            ++confirmations_;
            return confirmAnswer_;
        };
        environment.sleep = [waitsPerMs](int ms) {
            std::this_thread::sleep_for(std::chrono::microseconds(int64_t{ms} * waitsPerMs));
        };
        w_ = std::make_unique<TFGUI>(environment);
        w_->burner().DoDebug = true;
        w_->burner().OnDebugMessage = [this](TSCSIDevice&, const std::string& t, uint8_t) { debug_.push_back(t); };
        w_->StartUp();
    }
    // The folder root/src at the compilation's root: root is what the disc shows.
    void AddSource() {
        WriteAll(folder() / "root" / "src" / "data.bin", content());
        WriteAll(folder() / "root" / "src" / "sub" / "note.txt", "note");
        w_->views().AddSourceItem(w_->views().SelectedNode(), "\\", true, (folder() / "root" / "src").string());
    }
    bool TrayOpen() const { return vrecorder::loadRecorderConfig(folder() / "tray").trayOpen; }
    // Waits for the job's end to reach the window.
    void WaitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!w_->Busy(), 30000); }

private slots:
    void init() {
        QDir::setCurrent(dir_.path());
        messages_.clear();
        debug_.clear();
        confirmAnswer_ = true;
        confirmations_ = 0;
    }
    void cleanup() {
        w_.reset();
        ShutdownTransport();
        qunsetenv("TAVRIN_ASPI_CONFIG");
    }

    // The disc holds the session afterwards; the compilation and the views are empty.
    void startBurnOnABlankCdR() {
        Start("cd-r");
        w_->Preferences().chkEjectBurn()->setChecked(false);
        AddSource();
        w_->StartBurn();
        QVERIFY(w_->Busy());
        QVERIFY(!w_->command("actStartBurn")->isEnabled());
        QVERIFY(w_->command("actAbort")->isEnabled());
        WaitIdle();
        QCOMPARE(messages_, QStringList{QString::fromUtf8("刻录成功!")});
        QCOMPARE(w_->burner().FilesCount(), 0);
        QCOMPARE(w_->findChild<QTreeWidget*>("tvwISO")->topLevelItem(0)->text(0), QString("NEW"));
        QCOMPARE(w_->progressCaption(), QString("Progress: "));
        QVERIFY(!TrayOpen());
        QVERIFY(std::find(debug_.begin(), debug_.end(), ">>> Burn successful") != debug_.end());

        // The session as an image, through the independent verifier against the tree.
        {
            const auto store = vrecorder::DiscStore::open(folder() / "disc");
            std::vector<uint8_t> block(2048);
            QCOMPARE(store.read(16, block), vrecorder::DiscResult::Ok);
            const uint32_t blocks = block[80] | block[81] << 8 | block[82] << 16 | uint32_t{block[83]} << 24;
            std::vector<uint8_t> image(std::size_t{blocks} * 2048);
            QCOMPARE(store.read(0, image), vrecorder::DiscResult::Ok);
            WriteAll(folder() / "session.iso", std::string(image.begin(), image.end()));
            // The application always writes the Linux names: the root's self record
            // (34 bytes before its system-use area) opens with the SP entry.
            const uint32_t root = block[158] | block[159] << 8 | block[160] << 16 | uint32_t{block[161]} << 24;
            QCOMPARE(image.at(std::size_t{root} * 2048 + 34), uint8_t{'S'});
            QCOMPARE(image.at(std::size_t{root} * 2048 + 35), uint8_t{'P'});
        }
        QProcess verify;
        verify.start(QString::fromStdString(test::TestTool("verify-iso").string()),
                     {QString::fromStdString((folder() / "session.iso").string()), "--tree",
                      QString::fromStdString((folder() / "root").string())});
        QVERIFY(verify.waitForFinished(120000));
        QVERIFY2(verify.exitCode() == 0, verify.readAllStandardOutput().constData());

        // Read back with the engine.
        TvxCDBurner& b = w_->burner();
        QVERIFY(sessions::ImportSession(b, -1, nullptr));
        const PFileEntry data = b.FindFile("\\src\\", "data.bin");
        QVERIFY(data != nullptr);
        QVERIFY(sessions::ExtractFile(b, data, (folder() / "back.bin").string()));
        QCOMPARE(ReadAll(folder() / "back.bin"), content());
    }

    // Two sessions burnt through the window, then listed by Session Info and
    // browsed. With TAVRIN_SCREENSHOTS set, the busy window and both dialogs are
    // saved there as pictures.
    void twoSessionsThroughTheWindow() {
        Start("cd-r", "0.3");
        w_->Preferences().chkEjectBurn()->setChecked(false);
        w_->resize(1100, 640);
        w_->show();
        const QString shots = qEnvironmentVariable("TAVRIN_SCREENSHOTS");
        for (int session = 1; session <= 2; ++session) {
            const fs::path source = folder() / ("session" + std::to_string(session));
            const std::size_t megabytes = session == 2 ? 20 : 3;
            WriteAll(source / "data.bin", std::string(megabytes << 20, static_cast<char>('0' + session)));
            WriteAll(source / QString::fromUtf8("文档").toStdString() / "note.txt", "note");
            w_->views().AddSourceItem(w_->views().SelectedNode(), "\\", true, source.string());
            w_->StartBurn();
            QVERIFY(w_->Busy());
            if (session == 2 && !shots.isEmpty()) {
                QTRY_VERIFY(!w_->statusText()->text().isEmpty() || !w_->Busy());
                w_->grab().save(shots + "/main-window-busy.png");
            }
            WaitIdle();
            QCOMPARE(messages_.last(), QString::fromUtf8("刻录成功!"));
        }
        SessionInfoDialog info(w_->burner(), DialogHooks{[this](const QString& m) { messages_ << m; }, {}, {}},
                               w_.get());
        QCOMPARE(info.lines()->count(), 3);
        QVERIFY(info.lines()->item(0)->text().startsWith("  001      000:02:00 "));
        QVERIFY(info.lines()->item(1)->text().startsWith("  002      "));
        QVERIFY(info.lines()->item(2)->text().startsWith(" Free      "));
        info.lines()->setCurrentRow(1);
        SessionBrowser* browser = info.OpenDetails();
        QVERIFY(browser != nullptr);
        QCOMPARE(browser->tree()->topLevelItem(0)->child(0)->text(0), QString("session2"));
        if (!shots.isEmpty()) {
            info.show();
            browser->show();
            browser->tree()->setCurrentItem(browser->tree()->topLevelItem(0)->child(0));
            QTest::qWait(200);
            info.grab().save(shots + "/session-info.png");
            browser->grab().save(shots + "/session-browser.png");
        }
    }

    void burnWithEjectAsked() {
        Start("cd-r");
        AddSource();
        w_->StartBurn();
        WaitIdle();
        QVERIFY(TrayOpen());
    }

    // Abort: idle at once; the job's end later says why.
    void abortDuringABurn() {
        Start("cd-r", "0.2");
        WriteAll(folder() / "big" / "big.bin", std::string(20 << 20, 'b'));
        w_->views().AddSourceItem(w_->views().SelectedNode(), "\\", true, (folder() / "big").string());
        w_->StartBurn();
        QVERIFY(w_->Busy());
        w_->Abort();
        QVERIFY(!w_->Busy());
        QVERIFY(w_->statusText()->text().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), 1, 60000);
        QVERIFY2(messages_[0].startsWith(QString::fromUtf8("刻录失败!\r\n错误: ")), qPrintable(messages_[0]));
        QVERIFY2(messages_[0].contains("OPERATION ABORTED BY USER"), qPrintable(messages_[0]));
    }

    void saveIsoNames_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("file");     // empty: nothing saved
        QTest::addColumn<QString>("message");
        QTest::newRow("bare name") << "backup" << "backup.iso" << QString::fromUtf8("ISO文件，保存成功!");
        QTest::newRow("upper-case extension") << "backup.ISO" << "backup.ISO.iso"
                                              << QString::fromUtf8("ISO文件，保存成功!");
        QTest::newRow("a path") << "/tmp/backup" << "" << "Invalid Name.";
        QTest::newRow("a Windows path") << "C:\\backup" << "" << "Invalid Name.";
    }
    void saveIsoNames() {
        QFETCH(QString, answer);
        QFETCH(QString, file);
        QFETCH(QString, message);
        Start("cd-r");
        AddSource();
        answer_ = answer;
        w_->SaveIso();
        WaitIdle();
        QTRY_COMPARE(messages_, QStringList{message});
        if (file.isEmpty()) return;
        const fs::path image = folder() / file.toStdString();
        QVERIFY(fs::exists(image));
        fs::remove(image);
        QCOMPARE(w_->burner().FilesCount(), 0);
        QVERIFY(!TrayOpen());  // an image save never ejects
    }

    // A quick save into a folder that cannot be written ends like any failed save.
    void quickSaveFailureReturnsToIdle() {
        WriteAll(folder() / vxcbName(), "[Options]\nQuickSaveISO=1\n");
        Start("cd-r");
        fs::remove(folder() / vxcbName());
        AddSource();
        fs::create_directories(folder() / "taken.iso");  // a folder where the image would go
        answer_ = "taken.iso";
        w_->SaveIso();
        WaitIdle();
        QTRY_COMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].startsWith("Failed in Saving ISO file!\r\nError: "), qPrintable(messages_[0]));
        QVERIFY(w_->close());
    }

    // A DVD-RAM holding a volume is written over only once the user said so; a
    // blank one is not asked about.
    void overwritingADvdRamAsksFirst() {
        Start("dvd-ram");
        w_->Preferences().chkEjectBurn()->setChecked(false);
        AddSource();
        w_->StartBurn();
        WaitIdle();
        QCOMPARE(confirmations_, 0);
        QCOMPARE(messages_, QStringList{QString::fromUtf8("刻录成功!")});

        messages_.clear();
        AddSource();
        confirmAnswer_ = false;
        w_->StartBurn();
        QVERIFY(!w_->Busy());
        QCOMPARE(confirmations_, 1);
        QVERIFY(messages_.isEmpty());

        confirmAnswer_ = true;
        w_->StartBurn();
        WaitIdle();
        QCOMPARE(confirmations_, 2);
        QCOMPARE(messages_, QStringList{QString::fromUtf8("刻录成功!")});
    }

    // A new DVD+RW is formatted before the write, its progress on the bar and in the
    // status line; the burn then succeeds.
    void newDvdPlusRwIsFormattedFirst() {
        // The drive's minute of formatting takes three seconds, the waits alike.
        Start("dvd+rw", "0.05", {}, 50);
        w_->Preferences().chkEjectBurn()->setChecked(false);
        AddSource();
        QStringList shown;
        w_->StartBurn();
        // What the status line says while the window waits for the burn.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QLabel* label : w_->statusBar()->findChildren<QLabel*>()) {
                    if (label->text().startsWith("Formatting the new DVD+RW: ") && !shown.contains(label->text()))
                        shown << label->text();
                }
                return !w_->Busy();
            }(),
            30000);
        QVERIFY2(!shown.isEmpty(), "the format's progress was shown");
        WaitIdle();
        QCOMPARE(messages_, QStringList{QString::fromUtf8("刻录成功!")});
        QVERIFY(vrecorder::DiscStore::open(folder() / "disc").disc().state().formatted);
    }

    void burnIsoOntoAnAppendableDisc() {
        Start("cd-r");
        w_->Preferences().chkEjectBurn()->setChecked(false);
        AddSource();
        w_->StartBurn();
        WaitIdle();
        messages_.clear();
        answer_ = "image.iso";
        WriteAll(folder() / "image.iso", std::string(2048 * 20, 'i'));
        w_->BurnIso();
        WaitIdle();
        QTRY_COMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].startsWith(QString::fromUtf8("刻录失败!")), qPrintable(messages_[0]));
    }

    // An image named on the command line: asked once; no, and the disc stays blank;
    // yes, and it is burned as Burn ISO burns a chosen file.
    void burnIsoOfferedForAnImageFromTheCommandLine() {
        WriteAll(folder() / "content" / "offered.txt", "offered");
        const QString image = QString::fromStdString((folder() / "offered.iso").string());
        QCOMPARE(QProcess::execute("xorriso", {"-as", "mkisofs", "-quiet", "-J", "-o", image,
                                               QString::fromStdString((folder() / "content").string())}),
                 0);
        Start("cd-r");
        w_->Preferences().chkEjectBurn()->setChecked(false);
        const vrecorder::DiscState blank = vrecorder::DiscStore::open(folder() / "disc").disc().state();
        confirmAnswer_ = false;
        w_->OfferBurnIso(image);
        QCOMPARE(confirmations_, 1);
        QVERIFY(!w_->Busy());
        QVERIFY(vrecorder::DiscStore::open(folder() / "disc").disc().state() == blank);

        confirmAnswer_ = true;
        w_->OfferBurnIso(image);
        WaitIdle();
        QCOMPARE(messages_, QStringList{QString::fromUtf8("刻录成功!")});
        const auto store = vrecorder::DiscStore::open(folder() / "disc");
        const std::string expected = ReadAll(image.toStdString());
        std::vector<uint8_t> block(2048);
        for (uint32_t lba = 0; lba * 2048 < expected.size(); ++lba) {
            QCOMPARE(store.read(lba, block), vrecorder::DiscResult::Ok);
            QVERIFY2(std::memcmp(block.data(), expected.data() + lba * 2048, block.size()) == 0,
                     qPrintable(QString::number(lba)));
        }
    }

    void erase() {
        Start("cd-r");
        w_->Erase();
        QCOMPARE(messages_, QStringList{"CD-R is not a rewritable disc!"});
        QVERIFY(!w_->Busy());
        w_.reset();
        ShutdownTransport();
        messages_.clear();

        // The waits follow the recorder's time: 20 us for a drive's millisecond.
        Start("cd-rw", "0.02", {}, 20);
        int highest = 0;
        connect(w_->findChild<QProgressBar*>("dxbarProgress"), &QProgressBar::valueChanged, this,
                [&highest](int value) { highest = std::max(highest, value); });
        // The disc just put in is still spinning up: the erase waits for it.
        w_->Erase();
        QVERIFY2(w_->Busy(), qPrintable(messages_.join("|")));
        WaitIdle();
        QVERIFY2(highest > 0, "the erase progress was shown");
        QVERIFY(std::find(debug_.begin(), debug_.end(), ">>> Deletion successful") != debug_.end());
        QVERIFY(messages_.isEmpty());
        QVERIFY(TrayOpen());
    }

    // With the preference on (VerifyAfterBurn in vxcb.ini), the burn is read back: the
    // verify phase shows its caption and progress, and the closing message says the
    // read-back passed. Off by default.
    void verifyAfterBurnPasses() {
        Start("cd-r");
        QVERIFY(!w_->Preferences().chkVerifyBurn()->isChecked());
        w_.reset();
        ShutdownTransport();
        WriteAll(folder() / vxcbName(), "[Options]\nVerifyAfterBurn=1\n");
        Start("cd-r");
        fs::remove(folder() / vxcbName());
        QVERIFY(w_->Preferences().chkVerifyBurn()->isChecked());
        QCOMPARE(w_->Preferences().chkVerifyBurn()->text(), QString::fromUtf8("刻录后校验数据"));
        w_->Preferences().chkEjectBurn()->setChecked(false);
        auto* bar = w_->findChild<QProgressBar*>("dxbarProgress");
        QStringList verifying;  // the status texts while the bar showed the verify phase
        const auto watch = connect(bar, &QProgressBar::valueChanged, this, [&] {
            if (bar->format().startsWith(QString::fromUtf8("正在校验: "))) verifying << w_->statusText()->text();
        });
        AddSource();
        w_->StartBurn();
        WaitIdle();
        QCOMPARE(messages_, QStringList{QString::fromUtf8("刻录成功，校验通过!")});
        QVERIFY2(!verifying.isEmpty(), "the verify phase was shown");
        QCOMPARE(verifying.last(), QString::fromUtf8("正在校验: 100%"));
        disconnect(watch);
        QCOMPARE(bar->format(), QString("Progress: %p%"));
        QVERIFY(std::find(debug_.begin(), debug_.end(), ">>> Verifying") != debug_.end());
        QCOMPARE(w_->burner().FilesCount(), 0);
        QVERIFY(w_->command("actStartBurn")->isEnabled());
    }

    // The drive returns a block of data.bin altered: the closing message names the
    // block and the file, and the compilation stays to be burned again.
    void verifyFailureKeepsTheCompilation() {
        Start("cd-r");
        w_->Preferences().chkEjectBurn()->setChecked(false);
        AddSource();
        w_->StartBurn();
        WaitIdle();
        TvxCDBurner& first = w_->burner();
        QVERIFY(sessions::ImportSession(first, -1, nullptr));
        const PFileEntry data = first.FindFile("\\src\\", "data.bin");
        QVERIFY(data != nullptr);
        const uint32_t block = data->IsoExtent + 3;  // the same layout on a new blank disc
        w_.reset();
        ShutdownTransport();
        messages_.clear();

        WriteAll(folder() / vxcbName(), "[Options]\nVerifyAfterBurn=1\n");
        Start("cd-r", "0", "altered_read_block = " + std::to_string(block));
        fs::remove(folder() / vxcbName());
        w_->Preferences().chkEjectBurn()->setChecked(false);
        AddSource();
        const int files = w_->burner().FilesCount();
        w_->StartBurn();
        WaitIdle();
        QCOMPARE(messages_.size(), 1);
        const QString expected =
            QString::fromUtf8("校验失败: verify failed at block %1 (file /src/data.bin)").arg(block);
        QCOMPARE(messages_[0], expected);
        QCOMPARE(w_->burner().FilesCount(), files);
        QVERIFY(w_->burner().FindFile("\\src\\", "data.bin") != nullptr);
        QVERIFY(std::find(debug_.begin(), debug_.end(), ">>> Verify error") != debug_.end());
        QVERIFY(!TrayOpen());
    }

    // Abort in the verify phase: idle at once, the drive free; the end says the
    // read-back was stopped, and the compilation stays.
    void abortDuringTheVerify() {
        WriteAll(folder() / vxcbName(), "[Options]\nVerifyAfterBurn=1\n");
        Start("cd-r", "0.3");  // 20 MB read back at 48x take 0.7 s
        fs::remove(folder() / vxcbName());
        w_->Preferences().chkEjectBurn()->setChecked(false);
        WriteAll(folder() / "big" / "big.bin", std::string(20 << 20, 'b'));
        w_->views().AddSourceItem(w_->views().SelectedNode(), "\\", true, (folder() / "big").string());
        w_->StartBurn();
        QTRY_VERIFY_WITH_TIMEOUT(w_->Verifying() || !w_->Busy(), 60000);
        QVERIFY2(w_->Verifying(), qPrintable(messages_.join(" | ") + " / " + w_->statusText()->text() + " / " +
                                            QString::fromStdString(debug_.empty() ? "" : debug_.back())));
        w_->Abort();
        QVERIFY(!w_->Busy());
        QVERIFY(!w_->Verifying());
        QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), 1, 10000);
        QCOMPARE(messages_[0], QString::fromUtf8("校验失败: OPERATION ABORTED BY USER"));
        QVERIFY(w_->burner().FilesCount() > 0);
    }

    // OK: decimal megabytes; Cancel keeps the boxes as the user left them.
    void preferences() {
        Start("cd-r");
        TfrmPreferences& p = w_->Preferences();
        QVERIFY(!p.isVisible());
        QCOMPARE(p.lblCacheSize()->text(), QString(" 4 MBytes"));
        p.Ok();
        QCOMPARE(w_->burner().CacheSize(), 3999744);
        p.tkbCacheSize()->setValue(8);
        QCOMPARE(p.lblCacheSize()->text(), QString(" 8 MBytes"));
        p.chkJoliet()->setChecked(false);
        p.reject();
        QCOMPARE(w_->burner().CacheSize(), 3999744);
        AddSource();
        answer_ = "nojoliet";
        w_->SaveIso();
        WaitIdle();
        QCOMPARE(w_->burner().JolietFileSystem, false);
    }

private:
    static std::string vxcbName() { return kSettingsFileName; }
};

}  // namespace tavrin::app

tavrin::app::TestRun DiscCommandsRun() {
    return [](int argc, char** argv) {
        tavrin::app::DiscCommandsTest test;
        return QTest::qExec(&test, argc, argv);
    };
}

#include "disc_commands_test.moc"
