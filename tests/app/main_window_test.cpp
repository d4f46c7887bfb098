// The main window after its start-up, with and without a transport, its settings
// file and error log, its refusal to close while busy, and the speed and size texts.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

#include "tests/app/app_tests.h"
#include "app/app_places.h"
#include "app/application.h"
#include "app/main_window.h"
#include "app/preferences_dialog.h"
#include "app/settings.h"
#include "app/size_text.h"
#include "app/speed_list.h"
#include "engine/device/transport.h"
#include "engine/drive/media_types.h"
#include "tests/support/permissions.h"

namespace tavrin::app {
namespace {

namespace fs = std::filesystem;

// Throws when it receives an event: an exception on its way through the message loop.
class Thrower : public QObject {
public:
    // Only QEvent::User throws, so construction, deletion and every other event pass through the
    // base handler untouched; the test posts exactly that event type to raise "disc full" from
    // inside event dispatch.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw std::runtime_error("disc full");
        return QObject::event(e);
    }
};

}  // namespace

// One object runs every slot, so dir_ and messages_ live across all test functions; cleanup() is
// what keeps the files and environment of one test from reaching the next.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // The temporary folder acts as the program folder of each window made by window(), so the
    // settings file and Log folder land here unless PlacesFor points elsewhere.
    QTemporaryDir dir_;
    // Collects every text the window would show to the user, letting tests compare them instead of
    // seeing dialogs.
    QStringList messages_;

    fs::path folder() const { return fs::path(dir_.path().toStdString()); }

    // A window whose program folder is the test's folder; its messages are kept.
    std::unique_ptr<TFGUI> window() {
        // Cleared per window, so a test's checks see only the messages of the window it just made.
        messages_.clear();
        WindowEnvironment environment;
        environment.folder = folder();
        environment.showMessage = [this](const QString& m) { messages_ << m; };
        return std::make_unique<TFGUI>(environment);
    }

    // Binds the free helper of the same name to this test's folder, so the recorder it sets up is
    // found by windows made through window().
    void UseVirtualRecorder(const std::string& media) { app::UseVirtualRecorder(folder(), media); }

private slots:
    // The settings and the log stay beside a program in the user's own folder (a build
    // folder); an installed program, or one in a folder the user may not write, keeps
    // them in the user's XDG folders, which the window then reads and writes.
    void settingsAndLogPlaces() {
        const fs::path own = folder() / "own", installed = folder() / "usr" / "bin";
        const fs::path locked = folder() / "locked", home = folder() / "home";
        fs::create_directories(own);
        fs::create_directories(installed);
        fs::create_directories(folder() / "usr" / "lib" / "tavrin");
        fs::create_directories(locked);
        // Owner read and execute without write makes the folder one the user may not write into,
        // which should send its places to the XDG folders.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        qputenv("XDG_CONFIG_HOME", (home / "config").c_str());
        qputenv("XDG_STATE_HOME", (home / "state").c_str());
        // The expected XDG places: the settings under config/tavrin and the log under
        // state/tavrin/Log, built from the two variables set just above.
        const AppPlaces xdg{home / "config" / "tavrin" / "vxcb.ini", home / "state" / "tavrin" / "Log" / "Log.txt"};

        QCOMPARE(PlacesFor(own).settingsFile, own / "vxcb.ini");
        QCOMPARE(PlacesFor(own).logFile, own / "Log" / "Log.txt");
        QCOMPARE(PlacesFor(installed).settingsFile, xdg.settingsFile);
        QCOMPARE(PlacesFor(installed).logFile, xdg.logFile);
        {
            const test::PermissionsEnforced asUser;
            QCOMPARE(PlacesFor(locked).settingsFile, xdg.settingsFile);
        }

        UseVirtualRecorder("cd-r");
        // Written before the window exists, so a volume of FROM_XDG after StartUp can only have
        // come from the XDG settings file.
        WriteAll(xdg.settingsFile, "[Options]\nVolumeLable=FROM_XDG\n");
        WindowEnvironment environment;
        environment.folder = installed;
        // The places are passed explicitly, so the window uses the installed-program layout rather
        // than the test folder.
        environment.places = PlacesFor(installed);
        environment.showMessage = [this](const QString& m) { messages_ << m; };
        TFGUI w(environment);
        w.StartUp();
        QCOMPARE(w.burner().IdVolume, std::string("FROM_XDG"));
        w.LogError("here", "went wrong");
        QVERIFY(ReadAll(xdg.logFile).find("went wrong") != std::string::npos);
        // The log went to the XDG state folder, and no Log folder was made beside the installed
        // program.
        QVERIFY(!fs::exists(installed / "Log"));
        // Write permission is given back so the temporary folder can be deleted at the end.
        fs::permissions(locked, fs::perms::owner_all);
    }

    // QtTest calls this after every test function; removing the settings file and log lets rows
    // such as "no file" start without a file left by an earlier test.
    void cleanup() {
        ShutdownTransport();
        qunsetenv("TAVRIN_ASPI_CONFIG");
        fs::remove(folder() / kSettingsFileName);
        fs::remove_all(folder() / "Log");
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_STATE_HOME");
    }

    void startUpWithTheVirtualRecorder_data() {
        QTest::addColumn<QString>("media");
        QTest::addColumn<QString>("fastest");
        QTest::addColumn<QString>("slowest");
        QTest::addColumn<int>("slowestFactor");  // the slowest label read back
        // The KB/s shown is the factor times 150: 48 × 150 = 7,200 and 4 × 150 = 600.
        QTest::newRow("CD-RW") << "cd-rw" << "48X (7,200 KB/s)" << "04X (600 KB/s)" << 4;
        // In DVD speeds, the rate in CD speeds: 2 DVD speeds are 14 CD speeds.
        QTest::newRow("DVD-R") << "dvd-r" << "18X (18,900 KB/s)" << "02X (2,850 KB/s)" << 14;
    }
    // Each row starts the window on a virtual recorder holding that media and checks the recorder
    // list, the speed list, the enabled commands and the start-up state.
    void startUpWithTheVirtualRecorder() {
        QFETCH(QString, media);
        QFETCH(QString, fastest);
        QFETCH(QString, slowest);
        QFETCH(int, slowestFactor);
        UseVirtualRecorder(media.toStdString());
        auto w = window();
        w->StartUp();

        // On failure the collected messages are printed, since any message here means start-up
        // reported a problem.
        QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join("\n")));
        const auto* recorders = w->findChild<QComboBox*>("cboBurner");
        QCOMPARE(recorders->count(), 1);
        QVERIFY(recorders->currentText().contains("TAVRIN  VIRTUAL RECORDER"));
        QCOMPARE(w->findChild<QLabel*>("lblBurner")->text(), QString("Burner D:"));
        // Nothing has been added yet, so the total size reads as SizeText(0).
        QCOMPARE(w->findChild<QLabel*>("lblTotalSpace")->text(), QString("0.00 MB"));
        auto* speeds = w->findChild<QComboBox*>("cboSpeed");
        QVERIFY(speeds->count() >= 2);
        QCOMPARE(speeds->itemText(0), QString("Max"));
        QCOMPARE(speeds->itemText(1), fastest);
        QCOMPARE(speeds->itemText(speeds->count() - 1), slowest);
        speeds->setCurrentIndex(speeds->count() - 1);
        // The label is read back as its leading number; for DVD-R, "02X" becomes 2 × 7 = 14, not
        // 2,850 / 150 = 19.
        QCOMPARE(int{w->SelectedSpeed()}, slowestFactor);
        speeds->setCurrentIndex(0);
        QCOMPARE(speeds->currentIndex(), 0);
        // Index 0, "Max", reads back as speed 0.
        QCOMPARE(w->SelectedSpeed(), uint16_t{0});
        // Every label stands once and names a speed of the disc's kind.
        for (int i = 1; i < speeds->count(); ++i) {
            // Each label is two digits, an X, then a comma-grouped rate in KB/s inside
            // parentheses.
            QVERIFY2(speeds->itemText(i).contains(QRegularExpression("^\\d\\dX \\([\\d,]+ KB/s\\)$")),
                     qPrintable(speeds->itemText(i)));
            // findText returns the first match, so getting i back proves no earlier item has the
            // same text.
            QCOMPARE(speeds->findText(speeds->itemText(i)), i);
        }
        for (const char* name : {"actStartBurn", "actBurnIso", "actErase"}) QVERIFY(w->command(name)->isEnabled());
        QVERIFY(!w->command("actUpgrade")->isEnabled());
        // The error position right after StartUp is the last step it records, and it is what the
        // first log entry of the exception test carries.
        QCOMPARE(w->ErrorPosition(), Gbk("After Burner DebugMsg, ClearAll"));
        QCOMPARE(w->burner().StripSourcePath, true);
        QCOMPARE(w->versionText(), std::string("V2.2"));
    }

    // The program copied where no manager library lies beside it, on a machine
    // without an optical drive: the message, and the window still opens.
    void startUpWithoutATransport() {
        // A real drive would let the transport start, and then the expected message would not
        // appear.
        if (fs::exists("/dev/sr0")) QSKIP("this machine has an optical drive");
        const fs::path program = folder() / "alone" / "tavrin";
        fs::create_directories(program.parent_path());
        // TAVRIN_APP names the built program; copied alone into a new folder, it has no manager
        // library beside it.
        fs::copy_file(qgetenv("TAVRIN_APP").toStdString(), program, fs::copy_options::overwrite_existing);
        QProcess run;
        run.setWorkingDirectory(QString::fromStdString(program.parent_path().string()));
        // With --screenshot the program saves its window to shot.png and exits, so waitForFinished
        // can return.
        run.start(QString::fromStdString(program.string()), {"--screenshot", "shot.png"});
        QVERIFY(run.waitForFinished(60000));
        const QString errors = QString::fromUtf8(run.readAllStandardError());
        QCOMPARE(run.exitCode(), 0);
        // Messages reach standard error prefixed by "message: ", and exactly one is expected.
        QCOMPARE(errors.count("message: "), 1);
        QVERIFY2(errors.contains(QString::fromUtf8("message: 不能够初始化 ASPI，请安装 ASPI 4.7 或 更高版本！")),
                 qPrintable(errors));
        // A non-empty screenshot shows the window opened despite the failed transport.
        QVERIFY(fs::file_size(program.parent_path() / "shot.png") > 0);
    }

    void settingsFile_data() {
        QTest::addColumn<QString>("file");  // empty: no file
        QTest::addColumn<bool>("archive");
        QTest::addColumn<bool>("finalize");
        QTest::addColumn<bool>("joliet");
        QTest::addColumn<bool>("quickSave");
        QTest::addColumn<int>("cacheSize");
        QTest::addColumn<QString>("volume");
        QTest::addColumn<bool>("verify");
        // With no file the defaults hold: Joliet on, a cache of 4,194,304 bytes (4 MiB), no volume
        // name, and every other option off.
        QTest::newRow("no file") << "" << false << false << true << false << 4194304 << "" << false;
        // Any non-zero integer counts as true, so CloseDisc=-1 finalizes and QuickSaveISO=7 turns
        // quick save on.
        QTest::newRow("every key") << "[Options]\nArchiveFiles=1\nCloseDisc=-1\nJolietFS=0\nTestWrite=1\n"
                                      "PerformOPC=1\nQuickSaveISO=7\nShowFiles=1\nVolumeLable=BACKUP\n"
                                      "CacheSize=8388608\nSavePath=1\nBootImage=x.img\nVerifyAfterBurn=1\n"
                                   << true << true << false << true << 8388608 << "BACKUP" << true;
        // A value that is not an integer leaves that key at its default, as if it were missing.
        QTest::newRow("not integers count as absent")
            << "[Options]\nArchiveFiles=yes\nJolietFS=false\nCacheSize=big\nVerifyAfterBurn=on\n" << false << false
            << true << false << 4194304 << "" << false;
        QTest::newRow("other sections are not read") << "[Other]\nArchiveFiles=1\nCacheSize=8388608\n" << false
                                                     << false << true << false << 4194304 << "" << false;
    }
    void settingsFile() {
        QFETCH(QString, file);
        QFETCH(bool, archive);
        QFETCH(bool, finalize);
        QFETCH(bool, joliet);
        QFETCH(bool, quickSave);
        QFETCH(int, cacheSize);
        QFETCH(QString, volume);
        QFETCH(bool, verify);
        // The file is written before the window is built, so StartUp reads it.
        if (!file.isEmpty()) WriteAll(folder() / kSettingsFileName, file.toStdString());
        UseVirtualRecorder("cd-r");
        auto w = window();
        w->StartUp();
        QCOMPARE(w->flags().archiveFiles, archive);
        QCOMPARE(w->flags().quickSaveISO, quickSave);
        QCOMPARE(w->burner().FinalizeDisc, finalize);
        QCOMPARE(w->burner().JolietFileSystem, joliet);
        QCOMPARE(w->burner().CacheSize(), cacheSize);
        QCOMPARE(QString::fromStdString(w->burner().IdVolume), volume);
        QCOMPARE(w->flags().verifyAfterBurn, verify);
        // The preferences dialog's check box follows the loaded flag, not only the burner state.
        QCOMPARE(w->Preferences().chkVerifyBurn()->isChecked(), verify);
    }

    // Two exceptions through the message loop: two entries with an empty line
    // between them, the caption showing the second.
    void exceptionsGoToTheErrorLog() {
        UseVirtualRecorder("cd-r");
        auto w = window();
        w->StartUp();
        // The application is told which window to use while the exceptions pass through it; it is
        // reset afterwards so no pointer to the destroyed window remains.
        static_cast<TApplication*>(qApp)->SetMainWindow(w.get());
        Thrower thrower;
        for (int i = 0; i < 2; ++i) {
            // Setting a position only for the second exception tells the two log entries apart.
            if (i == 1) w->SetErrorPosition("before BurnCD");
            QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
            // Delivering the posted event at once throws inside this call, through the
            // application's event handling.
            QCoreApplication::sendPostedEvents(&thrower);
        }
        static_cast<TApplication*>(qApp)->SetMainWindow(nullptr);

        const std::string log = ReadAll(folder() / "Log" / "Log.txt");
        const std::string rule = " ********* ----------------------------------- ********* \r\n";
        QCOMPARE(log.substr(0, rule.size()), rule);
        // The search starts after the first rule, so it finds the second entry's rule.
        const auto second = log.find(rule, rule.size());
        QVERIFY(second != std::string::npos);
        const std::string first = log.substr(0, second);
        QVERIFY(first.ends_with("\r\nError Position: " + Gbk("After Burner DebugMsg, ClearAll") +
                                "\r\nError: disc full\r\n\r\n"));
        // "Time: " directly follows the rule's own CRLF, so each entry opens with the rule line
        // and then the time.
        QVERIFY(first.find("\r\nTime: ") == rule.size() - 2);
        QVERIFY(log.ends_with("\r\nError Position: before BurnCD\r\nError: disc full\r\n\r\n"));
        // The caption holds the text of the newest entry, starting with the rule without its CRLF.
        QVERIFY(w->windowTitle().startsWith(QString::fromStdString(rule.substr(0, rule.size() - 2))));
        QVERIFY(w->windowTitle().contains("before BurnCD"));
    }

    void closeIsRefusedWhileBusy() {
        UseVirtualRecorder("cd-r");
        auto w = window();
        w->StartUp();
        w->show();
        // Marks the window as busy, as during a write.
        w->SetIdle(false);
        // Close is refused, the reason is shown and the window stays open; once idle again it
        // closes normally.
        QVERIFY(!w->close());
        QCOMPARE(messages_, QStringList{"now is burning, can not close."});
        QVERIFY(w->isVisible());
        w->SetIdle(true);
        QVERIFY(w->close());
    }

    // The upgrade library says done while a write runs: the close is refused once,
    // and the poll does not come back.
    void upgradePollDuringABurn() {
        // TAVRIN_UPGRADE_DONE names a library that reports the upgrade as done; it sits beside the
        // program only while the window is built.
        fs::copy_file(qgetenv("TAVRIN_UPGRADE_DONE").toStdString(), folder() / "libautoupgrade.so",
                      fs::copy_options::overwrite_existing);
        UseVirtualRecorder("cd-r");
        auto w = window();
        fs::remove(folder() / "libautoupgrade.so");
        w->StartUp();
        w->show();
        w->SetIdle(false);
        // Waits up to 5 s for the upgrade's close attempt to be refused.
        QTRY_COMPARE_WITH_TIMEOUT(messages_, QStringList{"now is burning, can not close."}, 5000);
        QTest::qWait(2500);
        // Still one message after another 2.5 s, so the poll stopped after its first refusal.
        QCOMPARE(messages_.size(), 1);
        QVERIFY(w->isVisible());
    }

    void speedLabels_data() {
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("factor");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("mediaType");
        QTest::addColumn<int>("parsed");
        QTest::newRow("CD 48") << 48 << 48 << "48X (7,200 KB/s)" << 3 << 48;
        QTest::newRow("CD below ten") << 4 << 4 << "04X (600 KB/s)" << 2 << 4;
        QTest::newRow("DVD") << 2 << 16 << "02X (2,400 KB/s)" << int{drive::media::kDVDR} << 14;
    }
    void speedLabels() {
        QFETCH(int, shown);
        QFETCH(int, factor);
        QFETCH(QString, label);
        QFETCH(int, mediaType);
        QFETCH(int, parsed);
        // The rate in the label comes from factor × 150 (16 × 150 = 2,400); the shown number is
        // padded to two digits ("04X").
        const std::string text = SpeedLabel(static_cast<uint16_t>(shown), static_cast<uint16_t>(factor));
        QCOMPARE(QString::fromStdString(text), label);
        // For CD media types the parsed value is the shown number; for DVD-R it is shown × 7, so
        // "02X" gives 14 whatever rate the label states.
        QCOMPARE(int{ParseSpeedLabel(text, static_cast<uint8_t>(mediaType))}, parsed);
        QCOMPARE(int{ParseSpeedLabel("Max", static_cast<uint8_t>(mediaType))}, 0);
    }

    void sizeTexts() {
        QCOMPARE(QString::fromStdString(SizeText(0)), QString("0.00 MB"));
        QCOMPARE(QString::fromStdString(SizeText(1048576)), QString("1.00 MB"));
        // Sizes are bytes / 1,048,576 rounded to two places: 5,242 is 0.004999 MB, which rounds
        // down to 0.00.
        QCOMPARE(QString::fromStdString(SizeText(5242)), QString("0.00 MB"));
        // 5,243 bytes is 0.0050002 MB, which rounds up to 0.01.
        QCOMPARE(QString::fromStdString(SizeText(5243)), QString("0.01 MB"));
        // 4,700,000,000 / 1,048,576 = 4,482.269…, shown with a thousands separator; the argument
        // exceeds 32 bits.
        QCOMPARE(QString::fromStdString(SizeText(4700000000)), QString("4,482.27 MB"));
    }
};

}  // namespace tavrin::app

// Returns a runner that builds a fresh test object and hands the command-line arguments to
// QTest::qExec, returning its result.
tavrin::app::TestRun MainWindowRun() {
    return [](int argc, char** argv) {
        tavrin::app::MainWindowTest test;
        return QTest::qExec(&test, argc, argv);
    };
}

#include "main_window_test.moc"
