// The editing commands on a real local tree: adding folders and files (drive roots,
// repeats, the recycle bin and over-long names left out), Rename and Create Folder
// with their refusals and the 8.3 alias, Delete, Clear, New, Property, and drops.
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTableWidget>
#include <QTreeWidget>

#include <deque>

#include "tests/app/app_tests.h"
#include "app/add_dialog.h"
#include "app/disc_layout_dialog.h"
#include "app/main_window.h"
#include "engine/device/transport.h"

namespace tavrin::app {

namespace fs = std::filesystem;

class EditingTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QStringList messages_;
    // Each askName prompt takes and removes the front answer, so a test queues one answer per
    // Create Folder call, in the order the calls are made; only createFolder fills it.
    std::deque<std::optional<QString>> answers_;  // what the Create Folder box is answered
    std::vector<std::string> debug_;
    // Rebuilt in init() for every slot and destroyed in cleanup() before the transport is shut
    // down.
    std::unique_ptr<TFGUI> w_;

    fs::path folder() const { return fs::path(dir_.path().toStdString()); }
    fs::path source() const { return folder() / "src"; }
    // Both views are looked up by object name on each call, so the helpers keep working after
    // init() builds a new window; root() is the tree's first top-level item, the node of the
    // compilation's root.
    QTreeWidget* tree() const { return w_->findChild<QTreeWidget*>("tvwISO"); }
    QListWidget* list() const { return w_->findChild<QListWidget*>("lvwISORoot"); }
    QString totalSpace() const { return w_->findChild<QLabel*>("lblTotalSpace")->text(); }
    QTreeWidgetItem* root() const { return tree()->topLevelItem(0); }

    // The texts come in the list's own order, which addingFoldersAndFiles checks as it stands.
    QStringList ListTexts() const {
        QStringList texts;
        for (int i = 0; i < list()->count(); ++i) texts << list()->item(i)->text();
        return texts;
    }
    // Returns the first exact match, or nullptr when no item has that text.
    QListWidgetItem* ListItem(const QString& text) const {
        const auto found = list()->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }
    // Searches only the direct children of `parent`, by column 0, and returns nullptr when none
    // matches, so nested lookups chain calls such as Node(Node(root(), "src"), "sub").
    QTreeWidgetItem* Node(QTreeWidgetItem* parent, const QString& text) const {
        for (int i = 0; i < parent->childCount(); ++i) {
            if (parent->child(i)->text(0) == text) return parent->child(i);
        }
        return nullptr;
    }
    // `folder` is in the engine's form, backslashes with a trailing one, e.g. "\\src\\sub\\".
    PFileEntry Entry(const std::string& folder, const std::string& name) const {
        return w_->burner().FindFile(folder, name);
    }
    // Always adds under the root node at "\\"; the path goes to the engine as GBK, and
    // is_directory decides whether it is added as a folder or as a file.
    void Add(const fs::path& path) {
        w_->views().AddSourceItem(root(), "\\", fs::is_directory(path), Gbk(path.string().c_str()));
    }
    // Selects only `item` of the list.
    void SelectOnly(QListWidgetItem* item) {
        // Clearing first matters: Delete and Property act on the whole selection, and an earlier
        // step may have left other items selected.
        list()->clearSelection();
        item->setSelected(true);
        list()->setCurrentItem(item);
    }

private slots:
    // Runs once for the class, so every slot shares this tree. The long names are 107 and 108
    // characters with ".txt"; b.bin is 1048576 bytes, exactly 512 blocks of 2048; Recycled is
    // there to be skipped.
    void initTestCase() {
        WriteAll(source() / "a.txt", std::string(10, 'a'));
        WriteAll(source() / "sub" / "b.bin", std::string(1048576, 'b'));
        WriteAll(source() / "sub" / "deeper" / "c.txt", "c");
        WriteAll(source() / "Recycled" / "gone.txt", "x");
        WriteAll(source() / (std::string(103, 'n') + ".txt"), "107 bytes");
        WriteAll(source() / (std::string(104, 'n') + ".txt"), "108 bytes");
        WriteAll(folder() / "loose.txt", std::string(2000, 'l'));
    }

    // Each slot starts from a blank CD-R, since UseVirtualRecorder removes the disc and tray
    // folders, and from a new window with no messages or debug lines.
    void init() {
        UseVirtualRecorder(folder(), "cd-r");
        messages_.clear();
        debug_.clear();
        WindowEnvironment environment;
        environment.folder = folder();
        environment.showMessage = [this](const QString& m) { messages_ << m; };
        environment.askName = [this](const QString&, const QString&) {
            auto answer = answers_.front();
            answers_.pop_front();
            return answer;
        };
        w_ = std::make_unique<TFGUI>(environment);
        w_->burner().DoDebug = true;
        w_->burner().OnDebugMessage = [this](TSCSIDevice&, const std::string& text, uint8_t) { debug_.push_back(text); };
        w_->StartUp();
    }

    // The window goes before ShutdownTransport, and the recorder's variable is removed so a later
    // test class starts without it.
    void cleanup() {
        w_.reset();
        ShutdownTransport();
        qunsetenv("TAVRIN_ASPI_CONFIG");
    }

    // The second Add of src and the Add of "/" change nothing and show no message, as the list and
    // messages_ checks below show.
    void addingFoldersAndFiles() {
        Add(source());
        Add(source());  // a repeat is left out without a word
        Add(folder() / "loose.txt");
        Add("/");       // the drive root
        QCOMPARE(ListTexts(), (QStringList{"src", "loose.txt"}));
        QVERIFY(messages_.isEmpty());

        QTreeWidgetItem* src = Node(root(), "src");
        QVERIFY(src != nullptr);
        QVERIFY(Node(src, "sub") != nullptr);  // loaded one level ahead
        QVERIFY(Node(src, "Recycled") == nullptr);
        QVERIFY(Entry("\\src\\", "Recycled") == nullptr);
        QVERIFY(std::find(debug_.begin(), debug_.end(), ">>> SKIPING RECYCLE BIN") != debug_.end());
        // The two names too long for Joliet are shortened to 103 characters, one numbered.
        QVERIFY(Entry("\\src\\", std::string(99, 'n') + ".txt") != nullptr);
        QVERIFY(Entry("\\src\\", std::string(95, 'n') + " (2).txt") != nullptr);
        QVERIFY(Entry("\\src\\sub\\deeper\\", "c.txt") != nullptr);
        // Whole blocks per file: a.txt, b.bin, c.txt, the two long names, loose.txt.
        QCOMPARE(w_->burner().TotalSize(), int64_t{(1 + 512 + 1 + 1 + 1 + 1) * 2048});
        QCOMPARE(totalSpace(), QString("1.01 MB"));

        // The folder's entries: folders first, then files in the engine's order.
        tree()->setCurrentItem(src);
        // Selecting a tree node fills the path box and the list with that folder's entries.
        QCOMPARE(w_->findChild<QLineEdit*>("edtCDDir")->text(), QString("\\src\\"));
        QStringList files = ListTexts();
        // Only the folder's place is fixed; the files are sorted before comparing, since the
        // engine's order is not asserted.
        QCOMPARE(files.takeFirst(), QString("sub"));
        files.sort();
        QCOMPARE(files, (QStringList{"a.txt", QString::fromStdString(std::string(95, 'n') + " (2).txt"),
                                     QString::fromStdString(std::string(99, 'n') + ".txt")}));
    }

    // The cases run in order and build on one another: a.txt becomes longfilename.text, which the
    // last case renames to ab.
    void renameRefusalsAndAliases() {
        Add(source());
        tree()->setCurrentItem(Node(root(), "src"));
        struct Case {
            const char* from;
            const char* to;
            const char* message;  // empty: renamed
            const char* alias;
        };
        const Case cases[] = {
            {"a.txt", "A.TXT", "Have the same name, can not rename.", ""},
            {"a.txt", "bad\\name", "Invalid Name.", ""},
            {"a.txt", "", "", ""},  // empty: the old name stays, no message
            {"a.txt", "longfilename.text", "", "LONGFI~1.TEXT"},
            {"longfilename.text", "ab", "", "AB~1"},
        };
        for (const Case& c : cases) {
            messages_.clear();
            QListWidgetItem* item = ListItem(c.from);
            QVERIFY2(item != nullptr, c.from);
            item->setText(c.to);
            // Setting the item's text is what starts the rename; it counts as done only when no
            // message is expected and the new name is not empty.
            const bool renamed = *c.message == '\0' && *c.to != '\0';
            QCOMPARE(messages_, *c.message == '\0' ? QStringList{} : QStringList{c.message});
            QCOMPARE(item->text(), QString(renamed ? c.to : c.from));
            if (renamed) {
                const PFileEntry entry = Entry("\\src\\", c.to);
                QVERIFY2(entry != nullptr, c.to);
                QCOMPARE(QString::fromStdString(entry->ShortName), QString(c.alias));
                QVERIFY(Entry("\\src\\", c.from) == nullptr);
            }
        }

        // A folder takes its contents and its tree node along.
        ListItem("sub")->setText("sub2");
        QVERIFY(Entry("\\src\\sub2\\", "b.bin") != nullptr);
        QVERIFY(Entry("\\src\\sub2\\deeper\\", "c.txt") != nullptr);
        QVERIFY(w_->burner().FindDir("\\src\\sub\\") == nullptr);
        QVERIFY(Node(Node(root(), "src"), "sub2") != nullptr);

        // The root's text is the node's own.
        root()->setText(0, "MYDISC");
        QCOMPARE(root()->text(0), QString("MYDISC"));
        QVERIFY(Entry("\\", "src") != nullptr);
    }

    void createFolder() {
        // Five answers for five calls: " x " is made, "a\\b" is refused as invalid, the second " x
        // " is refused as a repeat, and the empty answer and the blanks give neither a message nor
        // a folder, hence one folder in all.
        answers_ = {QString(" x "), QString("a\\b"), QString(" x "), std::nullopt, QString("   ")};
        for (int i = 0; i < 5; ++i) w_->views().CreateFolder();
        QCOMPARE(messages_, (QStringList{"Invalid Name.", "Have the same name, can not Create."}));
        QVERIFY(Entry("\\", " x ") != nullptr);  // the blanks are kept
        QCOMPARE(ListTexts(), QStringList{" x "});
        QVERIFY(ListItem(" x ")->isSelected());
        QVERIFY(Node(root(), " x ") != nullptr);
        QCOMPARE(w_->burner().DirsCount(), 1);
    }

    // Each step works on what the previous one left, so the order of the steps here matters.
    void deleteClearAndNew() {
        Add(source());
        Add(folder() / "loose.txt");
        SelectOnly(ListItem("loose.txt"));
        // View::List deletes the list's selection; View::Tree, used below, deletes the current
        // tree node and everything under it.
        w_->views().Delete(View::List);
        QCOMPARE(ListTexts(), QStringList{"src"});
        QVERIFY(Entry("\\", "loose.txt") == nullptr);

        tree()->setCurrentItem(Node(root(), "src"));
        SelectOnly(ListItem("sub"));
        w_->views().Delete(View::List);
        QVERIFY(w_->burner().FindDir("\\src\\sub\\") == nullptr);
        QVERIFY(Node(Node(root(), "src"), "sub") == nullptr);

        tree()->setCurrentItem(Node(root(), "src"));
        w_->views().Delete(View::Tree);
        QCOMPARE(root()->childCount(), 0);
        QCOMPARE(w_->burner().FilesCount(), 0);
        QCOMPARE(totalSpace(), QString("0.00 MB"));

        Add(folder() / "loose.txt");
        w_->views().Clear();
        QCOMPARE(list()->count(), 0);
        QCOMPARE(w_->burner().TotalSize(), int64_t{0});
        QCOMPARE(totalSpace(), QString("0.00 MB"));

        // New leaves the size label as it was.
        Add(source());
        const QString before = totalSpace();
        // New empties the compilation and names the root "NEW" but does not refresh the size
        // label.
        w_->views().New();
        QCOMPARE(totalSpace(), before);
        QCOMPARE(root()->text(0), QString("NEW"));
        QCOMPARE(w_->burner().TotalSize(), int64_t{0});
    }

    void property() {
        Add(source());
        tree()->setCurrentItem(Node(Node(root(), "src"), "sub"));
        SelectOnly(ListItem("b.bin"));
        w_->views().Property(View::List);
        QCOMPARE(messages_.size(), 1);
        // The message is name, size and date, split by blank lines; the date must end the text in
        // the form yyyy-MM-dd hh:mm:ss.
        QVERIFY2(messages_[0].startsWith("Name: b.bin\r\n\r\nSize: 1.00 MB\r\n\r\nDate: "), qPrintable(messages_[0]));
        QVERIFY(messages_[0].contains(QRegularExpression("Date: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")));

        // Several: the sum alone, folders by everything below them.
        tree()->setCurrentItem(Node(root(), "src"));
        w_->views().SelectAll();
        QCOMPARE(list()->selectedItems().size(), list()->count());
        w_->views().Property(View::List);
        // With several items only the sum is shown; src's 1048605 bytes round to "1.00 MB".
        QCOMPARE(messages_.last(), QString("Size: 1.00 MB"));
    }

    // The dialog's folder tree adds its selected folder; its list adds the items
    // selected there, and they are deselected.
    void addDialog() {
        AddDialog dialog(w_->views(), w_.get());
        dialog.Open(QString::fromStdString(source().string()));
        // With nothing selected in the dialog, Add takes the folder opened in its tree.
        dialog.Add();
        QCOMPARE(ListTexts(), QStringList{"src"});

        w_->views().Clear();
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.items()->setFocus();
        // The dialog's list fills in asynchronously, so the test waits for its rows before
        // selecting.
        QTRY_VERIFY(dialog.items()->model()->rowCount(dialog.items()->rootIndex()) >= 4);
        dialog.SelectAll();
        dialog.SelectInverse();
        QVERIFY(dialog.items()->selectionModel()->selectedIndexes().isEmpty());
        dialog.SelectAll();
        // Without focus the list cannot be made the source of Add on this platform, so the slot is
        // skipped rather than failed.
        if (!dialog.items()->hasFocus()) QSKIP("the offscreen platform gives the list no focus");
        dialog.Add();
        QVERIFY(dialog.items()->selectionModel()->selectedIndexes().isEmpty());
        QVERIFY(Entry("\\", "a.txt") != nullptr);
        QVERIFY(Entry("\\", "sub") != nullptr);
        QVERIFY(Entry("\\", std::string(99, 'n') + ".txt") != nullptr);
    }

    // The layout dialog deletes from the compilation; the window's views stay.
    void discLayout() {
        Add(source());
        const QString before = totalSpace();
        // The dialog works on the engine directly; its messages go into the same list as the
        // window's.
        TfrmDiscLayout layout(w_->burner(), [this](const QString& m) { messages_ << m; }, w_.get());
        QTreeWidgetItem* top = layout.tree()->topLevelItem(0);
        QCOMPARE(top->text(0), QString::fromUtf8("根目录"));
        QCOMPARE(layout.grid()->item(0, 0)->text(), QString("src"));
        QCOMPARE(layout.grid()->item(0, 1)->text(), QString(" < DIR > "));

        QTreeWidgetItem* src = top->child(0);
        layout.tree()->setCurrentItem(src);
        int fileRow = -1, folderRow = -1;
        for (int r = 0; r < layout.grid()->rowCount(); ++r) {
            const QString name = layout.grid()->item(r, 0)->text();
            if (name == "a.txt") fileRow = r;
            if (name == "sub") folderRow = r;
        }
        QVERIFY(fileRow >= 0 && folderRow >= 0);
        // The size column is right-aligned to nine characters: 10 becomes seven blanks and "10".
        QCOMPARE(layout.grid()->item(fileRow, 1)->text(), QString("       10"));
        QVERIFY(layout.grid()->item(fileRow, 2)->text().contains(
            QRegularExpression("^\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d$")));
        // A folder row is refused with a message; the file row is removed from the engine, yet the
        // window's size label keeps its old text.
        layout.DeleteRow(folderRow);
        QCOMPARE(messages_, QStringList{QString::fromUtf8("你不可以删除目录 : sub")});
        layout.DeleteRow(fileRow);
        QVERIFY(Entry("\\src\\", "a.txt") == nullptr);
        QCOMPARE(totalSpace(), before);

        // The root stays; a folder goes with what it holds; an empty one shows one row.
        layout.tree()->setCurrentItem(top);
        // DeleteFolder on the root does nothing; the next call picks src's first subfolder, sub.
        layout.DeleteFolder();
        QVERIFY(Entry("\\", "src") != nullptr);
        layout.tree()->setCurrentItem(layout.tree()->topLevelItem(0)->child(0)->child(0));
        layout.DeleteFolder();
        QVERIFY(w_->burner().FindDir("\\src\\sub\\") == nullptr);
        // A folder made in the engine shows only after Refresh; when empty, its grid keeps one row
        // with no item.
        w_->burner().CreateDirPath("\\empty\\");
        layout.Refresh();
        for (int i = 0; i < layout.tree()->topLevelItem(0)->childCount(); ++i) {
            if (layout.tree()->topLevelItem(0)->child(i)->text(0) == "empty")
                layout.tree()->setCurrentItem(layout.tree()->topLevelItem(0)->child(i));
        }
        QCOMPARE(layout.grid()->rowCount(), 1);
        QVERIFY(layout.grid()->item(0, 0) == nullptr);
    }

    void dropsFromTheFileManager() {
        const QStringList paths{QString::fromStdString(source().string()),
                                QString::fromStdString((folder() / "loose.txt").string())};
        // A drop on the list adds to the folder it shows, here the root, and ErrorPosition names
        // the drop path that ran.
        w_->DropSources(paths, View::List, nullptr);
        QCOMPARE(w_->ErrorPosition(), std::string("Drag & Drop on ListView"));
        QCOMPARE(ListTexts(), (QStringList{"src", "loose.txt"}));
        QVERIFY(root()->isExpanded());

        // Onto a folder of the tree: into that folder.
        w_->DropSources({QString::fromStdString((folder() / "loose.txt").string())}, View::Tree,
                        Node(Node(root(), "src"), "sub"));
        QCOMPARE(w_->ErrorPosition(), std::string("Drag & Drop"));
        QVERIFY(Entry("\\src\\sub\\", "loose.txt") != nullptr);
    }
};

}  // namespace tavrin::app

// The test object is built inside the closure, so each run gets a new one and its own temporary
// folder.
tavrin::app::TestRun EditingRun() {
    return [](int argc, char** argv) {
        tavrin::app::EditingTest test;
        return QTest::qExec(&test, argc, argv);
    };
}

#include "editing_test.moc"
