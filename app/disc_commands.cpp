// The main window's commands that use the recorder or make an image file, the
// progress display and the ends of the engine's jobs.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QCheckBox>
#include <QTreeWidget>

#include <fmt/format.h>

#include "app/busy_cursor.h"
#include "app/disc_layout_dialog.h"
#include "app/main_window.h"
#include "app/preferences_dialog.h"
#include "app/qt_text.h"
#include "app/size_text.h"
#include "engine/device/transport.h"
#include "engine/drive/media_info.h"
#include "engine/drive/media_types.h"
#include "engine/drive/mmc_commands.h"
#include "engine/iso/layout.h"
#include "engine/writing/disc_checks.h"
#include "engine/writing/io_error.h"

namespace tavrin::app {
namespace {

constexpr int kProgressTickMs = 500;
constexpr int kFlushTimeoutMs = 300000;
constexpr std::size_t kImageNameBytes = 106;

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

const QString kIdleCaption = "Progress: ";
const QString kBurningCaption = "Burning Progress: ";
const QString kSavingCaption = "Files Saving Progress: ";
const QString kVerifyingCaption = Text("正在校验: ");

// Megabytes of bytes as the status text writes them: "1,234.56".
std::string Megabytes(int64_t bytes) {
    const std::string text = SizeText(bytes);
    return text.substr(0, text.size() - 3);
}

// The commands that run only while the window is idle.
constexpr const char* kIdleCommands[] = {
    "actExit", "actStartBurn", "actBurnIso", "actSaveIso", "actNew", "actAdd", "actErase", "actEject", "actLoad",
    "actAbout", "actPreferences", "actSessionInfo", "actBurnerInfo", "actDelete", "actClear", "actCreateFolder",
    "actRename", "actProperty", "actSelectAll"};

}  // namespace

void TFGUI::SetIdle(bool idle) {
    for (const char* name : kIdleCommands) command(name)->setEnabled(idle);
    command("actAbort")->setEnabled(!idle);
    const std::initializer_list<QWidget*> controls{cboBurner_, cboSpeed_, tvwISO_, lvwISORoot_, edtCDDir_};
    for (QWidget* control : controls) control->setEnabled(idle);
    busy_ = !idle;
}

TfrmPreferences& TFGUI::Preferences() {
    if (preferences_ == nullptr) {
        preferences_ = new TfrmPreferences(*burner_, this);
        // vxcb.ini's VerifyAfterBurn is where the box starts.
        preferences_->chkVerifyBurn()->setChecked(flags_.verifyAfterBurn);
    }
    return *preferences_;
}

void TFGUI::SetProgressCaption(const QString& caption) {
    progressCaption_ = caption;
    dxbarProgress_->setFormat(caption + "%p%");
}

void TFGUI::Trace(const std::string& text) { burner_->DebugMsg(text, 0); }

void TFGUI::ResetViews() { views_->ResetTree(); }

void TFGUI::StartBurn() {
    TvxCDBurner& b = *burner_;
    errorPosition_ = "before ReadBufferCapacity";
    b.JolietFileSystem = Preferences().Joliet();
    uint32_t length = 0, free = 0;
    drive::ReadBufferCapacity(b, length, free);
    dxpgrHBuffer_->setMaximum(static_cast<int>(std::min<uint32_t>(length, INT32_MAX)));
    if (cboSpeed_->currentIndex() < 0) cboSpeed_->setCurrentIndex(0);
    b.SetWriteSpeed(SelectedSpeed());
    QCoreApplication::processEvents();
    errorPosition_ = "before DirsCount";
    if (b.DirsCount() == 0 && b.FilesCount() == 0) {
        ShowMessage(Text("首先请选择文件或文件夹！"));
        return;
    }
    // What is shown is not looked at: the burn goes on.
    if (flags_.showFiles) TfrmDiscLayout(b, environment_.showMessage, this).exec();
    if (!OverwriteConfirmed()) return;
    {
        const BusyCursor busy;
        errorPosition_ = "Before Prepare";
        ShowTotalSize();
        SetProgressCaption(kBurningCaption);
        iso::Prepare(b, false);
        // The bar measures the session, as it does for an image: left at its last
        // maximum it would stand at 100 % from the first blocks on.
        dxbarProgress_->setMaximum(static_cast<int>(std::max<uint64_t>(iso::ImageSizeBlocks(b), 1)));
    }
    progressTimer_.start(kProgressTickMs);
    Trace(">>> CD Burner " + b.DeviceName);
    SetIdle(false);
    errorPosition_ = "before BurnCD";
    writer_->KeepDigest(Preferences().VerifyAfterBurn());
    verifyNamesFiles_ = true;
    writer_->BurnCD();
}

void TFGUI::BurnIso() {
    std::optional<QString> file;
    if (environment_.askImageFile) {
        file = environment_.askImageFile();
    } else {
        const QString chosen = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                            ".ISO Files (*.iso *.ISO);;All File (*)", nullptr,
                                                            QFileDialog::ReadOnly);
        if (!chosen.isEmpty()) file = chosen;
    }
    if (file) BurnIsoFile(*file);
}

void TFGUI::OfferBurnIso(const QString& image) {
    if (!command("actBurnIso")->isEnabled()) {
        ShowMessage(Text("无法刻录 ISO 文件: 没有可写入光盘的刻录机"));
        return;
    }
    if (Confirmed(Text("刻录 ISO"), Text("将 ISO 文件刻录到光盘?\n%1").arg(image))) BurnIsoFile(image);
}

void TFGUI::BurnIsoFile(const QString& file) {
    if (!OverwriteConfirmed()) return;
    TvxCDBurner& b = *burner_;
    const BusyCursor busy;
    b.JolietFileSystem = Preferences().Joliet();
    uint32_t length = 0, free = 0;
    drive::ReadBufferCapacity(b, length, free);
    dxpgrHBuffer_->setMaximum(static_cast<int>(std::min<uint32_t>(length, INT32_MAX)));
    SetIdle(false);
    SetProgressCaption(kBurningCaption);
    progressTimer_.start(kProgressTickMs);
    writer_->KeepDigest(Preferences().VerifyAfterBurn());
    verifyNamesFiles_ = false;
    writer_->BurnISO(ToGbk(file));
    dxbarProgress_->setMaximum(static_cast<int>(std::max<uint64_t>(iso::ImageSizeBlocks(b), 1)));
}

void TFGUI::SaveIso() {
    TvxCDBurner& b = *burner_;
    if (b.DirsCount() == 0 && b.FilesCount() == 0) {
        ShowMessage("Please add the file or directory first!");
        return;
    }
    iso::Prepare(b, true);
    std::optional<QString> answer;
    const QString caption = Text("另存为 ISO 文件"), prompt = Text("请给定文件名");
    if (environment_.askText) {
        answer = environment_.askText(caption, prompt, FromGbk(b.ISOFileName));
    } else {
        bool ok = false;
        const QString typed =
            QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, FromGbk(b.ISOFileName), &ok);
        if (ok) answer = typed;
    }
    if (!answer || answer->trimmed().isEmpty()) return;
    std::string name = ToGbk(*answer);
    // A bare file name: no separator of either kind.
    if (name.find('\\') != std::string::npos || name.find('/') != std::string::npos) {
        ShowMessage("Invalid Name.");
        return;
    }
    name = name.substr(0, kImageNameBytes);
    if (name.find(".iso") == std::string::npos) name += ".iso";

    const BusyCursor busy;
    progressTimer_.start(kProgressTickMs);
    QCoreApplication::processEvents();
    SetIdle(false);
    const uint64_t blocks = iso::ImageSizeBlocks(b);
    dxbarProgress_->setMaximum(static_cast<int>(std::max<uint64_t>(blocks, 1)));
    lblTotalSpace_->setText(QString::fromStdString(SizeText(static_cast<int64_t>(blocks * kBlockBytes))));
    SetProgressCaption(kSavingCaption);
    b.JolietFileSystem = Preferences().Joliet();
    writer_->KeepDigest(false);
    try {
        writer_->SaveISO(name, flags_.quickSaveISO);
    } catch (const IOError& e) {
        // A quick save that fails reports no end of its own: the window would stay
        // busy for good.
        WriteDone(e.what());
    }
}

void TFGUI::Abort() {
    writer_->AbortWrite();
    // A read-back stops after the READ in progress: the drive is free again before the
    // window takes a new command (its end is reported later, as a write's).
    if (verifier_->InProgress()) {
        verifier_->Abort();
        verifier_->WaitDone();
    }
    progressTimer_.stop();
    SetIdle(true);
    status_->clear();
    dxbarProgress_->setValue(0);
}

// A rewritable disc written in place loses the volume it holds: the writer may
// replace it only once the user said so.
bool TFGUI::Confirmed(const QString& title, const QString& text) {
    if (environment_.confirm) return environment_.confirm(title, text);
    return QMessageBox::warning(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

bool TFGUI::OverwriteConfirmed() {
    TvxCDBurner& b = *burner_;
    const auto replaced = writing::OverwriteRefusal(b, drive::MediaTypeCode(b), false);
    writer_->AllowOverwrite(false);
    if (!replaced) return true;
    const bool yes = Confirmed(Text("光盘上已有数据，覆盖，确定?"), QString::fromStdString(*replaced));
    writer_->AllowOverwrite(yes);
    return yes;
}

void TFGUI::Erase() {
    TvxCDBurner& b = *burner_;
    // A disc just put in is still spinning up: it is waited for as the disc
    // information waits, so that a rewritable disc is not taken for a write-once one.
    const drive::TDisc disc = drive::GetDiscInfo(b, environment_.sleep);
    if (disc.DiscPresent == 0) {
        ShowMessage("The recorder holds no disc to erase!");
        return;
    }
    const uint8_t media = drive::MediaTypeCode(b);
    if (disc.Erasable == 0 && media != drive::media::kDVDRAM) {
        const char* name = media < drive::MediaTypeNames.size() ? drive::MediaTypeNames[media] : "This disc";
        ShowMessage(QString::fromStdString(fmt::format("{} is not a rewritable disc!", name)));
        return;
    }
    if (!Confirmed(Text("快速察除数据，确定?"), Text("察除数据"))) return;
    progressTimer_.start(kProgressTickMs);
    if (cboSpeed_->currentIndex() < 0) cboSpeed_->setCurrentIndex(0);
    b.SetWriteSpeed(SelectedSpeed());
    const BusyCursor busy;
    SetIdle(false);
    eraser_->EraseDisc(writing::kQuickErase);
}

void TFGUI::EjectDisc() { drive::StartStopUnit(*burner_, true); }

void TFGUI::Eject() {
    TvxCDBurner& b = *burner_;
    drive::SynchronizeCache(b, kFlushTimeoutMs, false);
    drive::PreventAllowRemoval(b, true);
    Trace(drive::StartStopUnit(b, true) ? ">>> EJECT MEDIUM COMMAND DONE." : ">>> EJECT MEDIUM COMMAND FAILED.");
}

void TFGUI::Load() {
    if (drive::StartStopUnit(*burner_, false)) Trace(">>> LOAD MEDIUM COMMAND DONE.");
}

void TFGUI::ProgressTick() {
    if (eraser_->Erasing()) {
        dxbarProgress_->setMaximum(100);
        dxbarProgress_->setValue(eraser_->EraseProgress());
        return;
    }
    // A new DVD+RW is formatted before the write: the drive's progress on the bar.
    if (const int format = writer_->FormatPercent(); format >= 0) {
        if (!writeBarMaximum_) writeBarMaximum_ = dxbarProgress_->maximum();
        status_->setText(QString::fromStdString(fmt::format("Formatting the new DVD+RW: {}%", format)));
        dxbarProgress_->setMaximum(100);
        dxbarProgress_->setValue(format);
        return;
    }
    if (writeBarMaximum_) {
        dxbarProgress_->setMaximum(*writeBarMaximum_);
        writeBarMaximum_.reset();
    }
    if (progressCaption_ == kVerifyingCaption) {
        const writing::VerifyState& state = verifier_->State();
        const int64_t total = state.TotalBytes, done = state.BytesVerified;
        const int64_t percent = total > 0 ? std::min<int64_t>(done * 100 / total, 100) : 0;
        status_->setText(kVerifyingCaption + QString::number(percent) + "%");
        dxbarProgress_->setValue(static_cast<int>(std::min<int64_t>(done / static_cast<int64_t>(kBlockBytes),
                                                                    dxbarProgress_->maximum())));
        return;
    }
    const TvxCDBurner& b = *burner_;
    const int64_t written = writer_->BytesWritten();
    const int64_t total = static_cast<int64_t>(iso::ImageSizeBlocks(b) * kBlockBytes);
    status_->setText(QString::fromStdString("Burned Data Size: " + Megabytes(written) + "/" + Megabytes(total) + " MB"));
    dxpgrBuffer_->setValue(writer_->CacheFillPercent());
    dxbarProgress_->setValue(static_cast<int>(std::min<int64_t>(written / static_cast<int64_t>(kBlockBytes),
                                                                dxbarProgress_->maximum())));
    const uint32_t size = b.DeviceBufferSize, free = b.DeviceFreeBufferSize;
    if (free <= size) dxpgrHBuffer_->setValue(static_cast<int>(std::min<uint32_t>(size - free, INT32_MAX)));
}

void TFGUI::WriteDone(const std::string& error) {
    // The writer reports a moment before its thread lets go of the drive and the
    // compilation.
    writer_->WaitDone();
    progressTimer_.stop();
    const bool disc = progressCaption_ == kBurningCaption;
    if (error.empty() && disc && Preferences().VerifyAfterBurn() && StartVerify()) return;
    EndJob(error, disc, nullptr);
}

bool TFGUI::StartVerify() {
    const auto written = writer_->Written();
    if (!written) return false;
    ProgressTick();  // the write's last figures
    Trace(">>> Verifying");
    SetProgressCaption(kVerifyingCaption);
    dxbarProgress_->setMaximum(static_cast<int>(std::max<uint64_t>(written->blocks, 1)));
    dxbarProgress_->setValue(0);
    dxpgrBuffer_->setValue(0);
    dxpgrHBuffer_->setValue(0);
    status_->setText(kVerifyingCaption + "0%");
    writing::VerifyOptions options;
    options.sleep = environment_.sleep;
    // The compilation is left alone while the window is busy: the layout names the files.
    if (verifyNamesFiles_)
        options.owner = [this](uint64_t block) { return writing::BlockOwner(*burner_, block); };
    verifier_->Start(
        [this, session = *written, options](writing::VerifyState& state) {
            return writing::VerifyDisc(*burner_, session, options, state);
        },
        [this](const writing::VerifyOutcome& outcome) {
            QMetaObject::invokeMethod(this, [this, outcome] { VerifyDone(outcome); }, Qt::QueuedConnection);
        });
    progressTimer_.start(kProgressTickMs);
    return true;
}

void TFGUI::VerifyDone(const writing::VerifyOutcome& outcome) {
    verifier_->WaitDone();
    progressTimer_.stop();
    EndJob("", true, &outcome);
}

void TFGUI::EndJob(const std::string& error, bool disc, const writing::VerifyOutcome* verify) {
    TvxCDBurner& b = *burner_;
    SetIdle(true);
    ProgressTick();
    const bool succeeded = error.empty() && (verify == nullptr || verify->passed);
    if (succeeded && disc && Preferences().EjectAfterBurn()) EjectDisc();
    // The archive bits go once the write succeeded (and read back as sent, when
    // asked), while the compilation still names the files; a failed write clears
    // nothing.
    if (succeeded && flags_.archiveFiles) b.ResetArchiveAttributes();
    // A burn that failed, or whose read-back found another disc, keeps the
    // compilation, to be burned again.
    if (succeeded || !disc) {
        b.ClearAll(kMaxFiles, kMaxDirs);
        ResetViews();
    }
    QApplication::beep();
    Trace(" ");
    if (!error.empty()) {
        Trace(">>> Burn error");
        Trace(">>> " + error);
        ShowMessage(disc ? Text("刻录失败!") + "\r\n" + Text("错误: ") + FromGbk(error)
                         : "Failed in Saving ISO file!\r\nError: " + FromGbk(error));
    } else if (verify != nullptr && !verify->passed) {
        Trace(">>> Verify error");
        Trace(">>> " + verify->text);
        ShowMessage(Text("校验失败: ") + FromGbk(verify->text));
    } else {
        Trace(verify != nullptr ? ">>> Burn successful, verified: " + writing::HexOf(verify->sha256)
                                : std::string(">>> Burn successful"));
        ShowMessage(!disc              ? Text("ISO文件，保存成功!")
                    : verify != nullptr ? Text("刻录成功，校验通过!")
                                        : Text("刻录成功!"));
    }
    dxbarProgress_->setValue(0);
    dxpgrBuffer_->setValue(0);
    dxpgrHBuffer_->setValue(0);
    status_->clear();
    SetProgressCaption(kIdleCaption);
}

void TFGUI::EraseDone(bool withError) {
    // The drive is set back to its neutral state after the report.
    eraser_->WaitDone();
    Trace(withError ? ">>> Deletion error" : ">>> Deletion successful");
    progressTimer_.stop();
    SetIdle(true);
    if (!withError && Preferences().EjectAfterErase()) EjectDisc();
    dxbarProgress_->setValue(0);
    QApplication::beep();
    Trace(" ");
}

}  // namespace tavrin::app
