/*
 * Keeps a folder tree and a file list in step with the burner's compilation. The tree holds
 * folders; the list shows the current tree folder's subfolders, then its files. Every add, delete,
 * rename or new folder goes to the burner first, and the views are changed to match. Each item
 * stores the engine's byte name under kNameRole and its icon kind under kIconRole, so paths are
 * rebuilt from byte names rather than shown text. The editing_ flag is raised around every change
 * the code makes itself, so the itemChanged handlers react only to the user's own edits.
 */
#include "app/compilation_views.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QTreeWidget>

#include <fmt/format.h>

#include "app/busy_cursor.h"
#include "app/qt_text.h"
#include "app/size_text.h"
#include "engine/compilation/date_time.h"
#include "engine/compilation/names.h"

namespace tavrin::app {
namespace {

// Holds kRootIcon, kFolderIcon or kFileIcon; IsFolderNode, Delete, ListNameEdited and Property
// tell folders from files by this value.
constexpr int kIconRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;  // the entry's name as the engine has it, GBK
// Names typed by the user are cut to this many bytes.
constexpr std::size_t kTypedNameBytes = 106;
constexpr std::size_t kAliasBytes = 6;
// A byte at or above this value starts a two-byte character in CutToBytes.
constexpr uint8_t kFirstLeadByte = 0x81;
constexpr int kAllAttributes = 63;
constexpr const char* kAllFiles = "*.*";
constexpr const char* kRootText = "NEW";
constexpr const char* kRecycleBin = "RECYCLED";

constexpr const char* kInvalidName = "Invalid Name.";
constexpr const char* kSameNameRename = "Have the same name, can not rename.";
constexpr const char* kSameNameCreate = "Have the same name, can not Create.";

// The icon kind indexes the three-entry table directly, so callers must pass one of the three icon
// constants.
QIcon IconOf(int icon) {
    const QStyle::StandardPixmap pixmaps[] = {QStyle::SP_DriveCDIcon, QStyle::SP_DirIcon, QStyle::SP_FileIcon};
    return QApplication::style()->standardIcon(pixmaps[icon]);
}

// Reads back the byte name stored by AddFolderNode or AddListItem, not the shown text. Tree items
// keep their data in column 0.
template <typename Item>
std::string NameOf(const Item* item) {
    if constexpr (std::is_same_v<Item, QTreeWidgetItem>) return item->data(0, kNameRole).toByteArray().toStdString();
    else return item->data(kNameRole).toByteArray().toStdString();
}

// The date of an entry as the Property message shows it.
std::string DateText(TDateTime when) {
    // An unconvertible date yields an empty date text.
    const auto local = compilation::LocalFromDateTime(when);
    if (!local) return {};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local->year, local->month, local->day, local->hour,
                       local->minute, local->second);
}

// A native local path cut at its last "/": the name; the root "/" has none.
std::string LastComponent(const std::string& source) {
    // "/home/u/music" gives "music", and a name with no slash stays whole. "/home/u/" gives "",
    // which AddSourceItem rejects.
    const auto slash = source.find_last_of('/');
    return slash == std::string::npos ? source : source.substr(slash + 1);
}

// The longest start of `text` that fits `bytes` without splitting a double-byte
// character.
std::string CutToBytes(const std::string& text, std::size_t bytes) {
    // With bytes = 3 and text "ab" followed by a two-byte pair, 'a' and 'b' fit, but the pair
    // would end at 4, so "ab" is returned. A lead byte in the last position counts as one byte.
    std::size_t cut = 0;
    while (cut < text.size()) {
        const std::size_t length = static_cast<uint8_t>(text[cut]) >= kFirstLeadByte && cut + 1 < text.size() ? 2 : 1;
        if (cut + length > bytes) break;
        cut += length;
    }
    return text.substr(0, cut);
}

}  // namespace

// FolderPath gives "\\A" (two backslashes) for folder A under the root; dropping the first
// backslash and appending one gives "\A\", the form the burner calls take. The root's "\" stays as
// it is.
std::string NormalisedPath(const std::string& folderPath) {
    if (folderPath.size() <= 1) return folderPath;
    return folderPath.substr(1) + "\\";
}

// "LongName.txt" is cut to the 6 bytes "LongNa", giving "LongNa~1.txt". A name without a dot gets
// no extension.
std::string AliasOf(const std::string& newName) {
    const auto dot = newName.find_last_of('.');
    const std::string extension = dot == std::string::npos ? std::string() : newName.substr(dot);
    return CutToBytes(newName, kAliasBytes) + "~1" + extension;
}

CompilationViews::CompilationViews(TvxCDBurner& burner, QTreeWidget& tree, QListWidget& list, QLineEdit& path,
                                   ViewHooks hooks)
    : burner_(burner), tree_(tree), list_(list), path_(path), hooks_(std::move(hooks)) {
    // Each connection uses the widget as its context object, so it is dropped together with the
    // widget.
    QObject::connect(&tree_, &QTreeWidget::currentItemChanged, &tree_,
                     [this](QTreeWidgetItem* node) { ShowFolder(node); });
    QObject::connect(&tree_, &QTreeWidget::itemExpanded, &tree_, [this](QTreeWidgetItem* node) { Expanded(node); });
    // itemChanged also fires for changes the code makes itself; editing_ filters those out.
    QObject::connect(&tree_, &QTreeWidget::itemChanged, &tree_, [this](QTreeWidgetItem* node) {
        if (!editing_) TreeNameEdited(node);
    });
    QObject::connect(&list_, &QListWidget::itemChanged, &list_, [this](QListWidgetItem* item) {
        if (!editing_) ListNameEdited(item);
    });
    // Long names are no reason to skip: the engine fits them for Joliet and notes it.
    burner_.OnAddDir = [this](TvxCDBurner&, std::string& longName, std::string&, bool& skip) {
        // The comparison ignores ASCII case, so "Recycled" is skipped as well.
        if (compilation::EqualIgnoringAsciiCase(longName, kRecycleBin)) {
            burner_.DebugMsg(">>> SKIPING RECYCLE BIN", 0);
            skip = true;
        }
    };
    // Called for each file the engine adds, so the total size refreshes as a folder is inserted.
    // The hook may be empty, so it is checked first.
    burner_.OnAddFile = [this](TvxCDBurner&, const std::string&, std::string&, std::string&, TDateTime&, uint32_t,
                               uint64_t, bool&) {
        if (hooks_.showTotalSize) hooks_.showTotalSize();
    };
    ResetTree();
}

// A null parent makes the root node, with the root icon. The tree widget takes ownership of the
// new node.
QTreeWidgetItem* CompilationViews::AddFolderNode(QTreeWidgetItem* parent, const std::string& name) {
    auto* node = new QTreeWidgetItem(QStringList{FromGbk(name)});
    node->setData(0, kNameRole, QByteArray::fromStdString(name));
    node->setData(0, kIconRole, parent == nullptr ? kRootIcon : kFolderIcon);
    node->setIcon(0, IconOf(parent == nullptr ? kRootIcon : kFolderIcon));
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    editing_ = true;
    if (parent == nullptr) {
        tree_.addTopLevelItem(node);
    } else {
        parent->addChild(node);
    }
    editing_ = false;
    return node;
}

// The list takes ownership of the new item. editing_ keeps the insertion from being treated as a
// user rename.
QListWidgetItem* CompilationViews::AddListItem(const std::string& name, int icon) {
    auto* item = new QListWidgetItem(IconOf(icon), FromGbk(name));
    item->setData(kNameRole, QByteArray::fromStdString(name));
    item->setData(kIconRole, icon);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    editing_ = true;
    list_.addItem(item);
    editing_ = false;
    return item;
}

// Making the root current fires currentItemChanged, so ShowFolder runs and fills the emptied list.
void CompilationViews::ResetTree() {
    editing_ = true;
    tree_.clear();
    list_.clear();
    editing_ = false;
    QTreeWidgetItem* root = AddFolderNode(nullptr, kRootText);
    tree_.setCurrentItem(root);
    path_.setText("\\");
}

// Joins names upward with "\": root → A → B gives "\\A\B". The root and a null node both give "\".
std::string CompilationViews::FolderPath(const QTreeWidgetItem* node) const {
    if (node == nullptr || node->parent() == nullptr) return "\\";
    return FolderPath(node->parent()) + "\\" + NameOf(node);
}

QTreeWidgetItem* CompilationViews::SelectedNode() const { return tree_.currentItem(); }

bool CompilationViews::IsFolderNode(const QTreeWidgetItem* node) const {
    if (node == nullptr) return false;
    const int icon = node->data(0, kIconRole).toInt();
    return icon == kRootIcon || icon == kFolderIcon;
}

// Fills the list in two passes over the folder, first subdirectories and then files, so folders
// come first. Updates stay off while the list refills, so it repaints once.
void CompilationViews::ShowFolder(QTreeWidgetItem* node) {
    if (node == nullptr) return;
    const BusyCursor busy;
    const bool root = node->parent() == nullptr;
    const std::string parent = NormalisedPath(FolderPath(node->parent()));
    // For folder B under A, parent is "\A\" and the box shows "\A\B\".
    path_.setText(root ? QString("\\") : FromGbk(parent + NameOf(node) + "\\"));
    list_.setUpdatesEnabled(false);
    editing_ = true;
    list_.clear();
    editing_ = false;
    const PDirEntry dir = root ? burner_.Root() : burner_.FindDir(NormalisedPath(FolderPath(node)));
    for (const int wanted : {kEntrySubdirectory, kEntryFile}) {
        int kind = 0;
        for (PFileEntry cursor = nullptr; burner_.GetNextEntry(dir, kind, cursor);) {
            if (kind == wanted) AddListItem(cursor->LongName, wanted == kEntrySubdirectory ? kFolderIcon : kFileIcon);
        }
    }
    list_.setUpdatesEnabled(true);
}

// Replaces the node's children with one node per subdirectory, one level only. If the folder is
// not in the compilation, the old children stay.
void CompilationViews::LoadSubfolders(QTreeWidgetItem* node) {
    const PDirEntry dir = node->parent() == nullptr ? burner_.Root() : burner_.FindDir(NormalisedPath(FolderPath(node)));
    if (dir == nullptr) return;
    const BusyCursor busy;
    editing_ = true;
    qDeleteAll(node->takeChildren());
    editing_ = false;
    int kind = 0;
    for (PFileEntry cursor = nullptr; burner_.GetNextEntry(dir, kind, cursor);) {
        if (kind == kEntrySubdirectory) AddFolderNode(node, cursor->LongName);
    }
}

// Lazy loading: when a node opens, each child without children is filled, so it can show its own
// expander. Nothing is loaded while bulkInsert is set.
void CompilationViews::Expanded(QTreeWidgetItem* node) {
    if (bulkInsert) return;
    for (int i = 0; i < node->childCount(); ++i) {
        if (node->child(i)->childCount() == 0) LoadSubfolders(node->child(i));
    }
}

void CompilationViews::New() {
    ResetTree();
    burner_.StripSourcePath = true;
    burner_.ClearAll(kMaxFiles, kMaxDirs);
    if (tree_.isVisible()) tree_.setFocus();
}

// The source is a native path; folderPath is a compilation folder in NormalisedPath form. An entry
// whose name already exists there is skipped.
void CompilationViews::AddSourceItem(QTreeWidgetItem* node, const std::string& folderPath, bool isFolder,
                                     const std::string& source) {
    // A drive root adds nothing.
    if (source.empty() || source == "/") return;
    const std::string name = LastComponent(source);
    if (name.empty() || burner_.FindFile(folderPath, name) != nullptr) return;
    if (isFolder) {
        // The trailing "/" makes the engine take the folder's contents. The final flag comes from
        // hooks_.archiveFiles.
        burner_.InsertDir(folderPath, source + "/", kAllFiles, kAllAttributes, true, true, hooks_.archiveFiles());
        // The engine left it out (its name, or RECYCLED): nothing to show.
        if (burner_.FindFile(folderPath, name) == nullptr) return;
        LoadSubfolders(AddFolderNode(node, name));
        // The list shows only the current folder, so it gets the new item only when the target is
        // that folder.
        if (node == SelectedNode()) AddListItem(name, kFolderIcon);
        return;
    }
    burner_.InsertFile(folderPath, source, false);
    if (burner_.FindFile(folderPath, name) != nullptr && node == SelectedNode()) AddListItem(name, kFileIcon);
}

// Opening the node fires Expanded, which loads the grandchildren; its children are then shown
// closed.
void CompilationViews::ShowAdded(QTreeWidgetItem* node) {
    if (node->isExpanded()) return;
    node->setExpanded(true);
    for (int i = 0; i < node->childCount(); ++i) node->child(i)->setExpanded(false);
}

// Matches shown text, not the stored byte name, and returns the first match.
QTreeWidgetItem* CompilationViews::ChildNamed(QTreeWidgetItem* node, const QString& text) const {
    for (int i = 0; i < node->childCount(); ++i) {
        if (node->child(i)->text(0) == text) return node->child(i);
    }
    return nullptr;
}

void CompilationViews::Delete(View view) {
    QTreeWidgetItem* selected = SelectedNode();
    if (selected == nullptr) return;
    const BusyCursor busy;
    if (view == View::Tree) {
        // The root cannot be deleted.
        if (selected->parent() == nullptr) return;
        const std::string parent = NormalisedPath(FolderPath(selected->parent()));
        if (selected->data(0, kIconRole).toInt() == kFolderIcon) {
            burner_.DeleteDir(parent + NameOf(selected) + "\\");
        } else {
            burner_.DeleteFile(parent, NameOf(selected));
        }
        QTreeWidgetItem* root = tree_.topLevelItem(0);
        // Deleting the current node makes the tree choose another current item, which refreshes
        // the list through ShowFolder.
        delete selected;
        root->setExpanded(true);
    } else {
        if (list_.selectedItems().isEmpty()) return;
        const std::string folder = NormalisedPath(FolderPath(selected));
        // Rows are walked from the end, so deleting one does not shift the rows still to be
        // visited.
        for (int row = list_.count() - 1; row >= 0; --row) {
            QListWidgetItem* item = list_.item(row);
            if (!item->isSelected()) continue;
            // A deleted subfolder also loses its tree node; deleting a null pointer does nothing
            // when no child matches.
            delete ChildNamed(selected, item->text());
            if (item->data(kIconRole).toInt() == kFolderIcon) {
                burner_.DeleteDir(folder + NameOf(item) + "\\");
            } else {
                burner_.DeleteFile(folder, NameOf(item));
            }
            delete item;
        }
    }
    hooks_.showTotalSize();
}

// Keeps the root node and removes everything beneath it, together with the compilation's contents.
void CompilationViews::Clear() {
    const BusyCursor busy;
    burner_.ClearAll(kMaxFiles, kMaxDirs);
    QTreeWidgetItem* root = tree_.topLevelItem(0);
    editing_ = true;
    qDeleteAll(root->takeChildren());
    list_.clear();
    editing_ = false;
    root->setExpanded(true);
    tree_.setCurrentItem(root);
    hooks_.showTotalSize();
}

// Only opens the inline editor; the result arrives through itemChanged in TreeNameEdited or
// ListNameEdited.
void CompilationViews::Rename(View view) {
    if (view == View::Tree) {
        if (QTreeWidgetItem* node = SelectedNode()) tree_.editItem(node);
        return;
    }
    const auto selected = list_.selectedItems();
    if (!selected.isEmpty()) list_.editItem(list_.currentItem() != nullptr ? list_.currentItem() : selected.front());
}

// Empty text is rejected silently; a backslash is rejected with a message. A 110-byte name keeps
// its first 106 bytes, or 105 if byte 106 would split a two-byte character.
std::optional<std::string> CompilationViews::CheckedName(const QString& typed) {
    if (typed.isEmpty()) return std::nullopt;
    const std::string name = ToGbk(typed);
    if (name.find('\\') != std::string::npos) {
        hooks_.message(kInvalidName);
        return std::nullopt;
    }
    return CutToBytes(name, kTypedNameBytes);
}

// A new name that already exists in the folder is refused before anything changes.
bool CompilationViews::RenameEntry(const std::string& folder, const std::string& oldName, const std::string& newName,
                                   bool isFolder) {
    if (burner_.FindFile(folder, newName) != nullptr) {
        hooks_.message(kSameNameRename);
        return false;
    }
    const BusyCursor busy;
    if (!isFolder) return burner_.RenameFile(folder, oldName, AliasOf(newName), newName);
    // A folder is not renamed in place: a new folder is made, the old folder's contents are copied
    // into it, and the old folder is deleted. The result is that of the delete.
    burner_.InsertDir(folder, "\\" + newName + "\\", kAllFiles, kAllAttributes, true, true, hooks_.archiveFiles());
    burner_.CopyDir(folder + newName + "\\", folder + oldName + "\\", hooks_.archiveFiles());
    return burner_.DeleteDir(folder + oldName + "\\");
}

void CompilationViews::TreeNameEdited(QTreeWidgetItem* node) {
    const std::string oldName = NameOf(node);
    const auto restore = [&] {
        editing_ = true;
        node->setText(0, FromGbk(oldName));
        editing_ = false;
    };
    // Text equal to the stored name means nothing was renamed.
    if (node->text(0) == FromGbk(oldName)) return;
    const auto newName = CheckedName(node->text(0));
    if (!newName) return restore();
    editing_ = true;
    // The text is set again because CheckedName may have shortened the name.
    node->setText(0, FromGbk(*newName));
    node->setData(0, kNameRole, QByteArray::fromStdString(*newName));
    editing_ = false;
    // The root's text is its own: it names no folder.
    if (node->parent() == nullptr) return;
    const std::string folder = NormalisedPath(FolderPath(node->parent()));
    // On failure, both the stored name and the text go back to the old name.
    if (!RenameEntry(folder, oldName, *newName, true)) {
        editing_ = true;
        node->setData(0, kNameRole, QByteArray::fromStdString(oldName));
        editing_ = false;
        return restore();
    }
    // Rename edits the current node, so the path box now shows the renamed folder.
    path_.setText(FromGbk(folder + *newName + "\\"));
}

void CompilationViews::ListNameEdited(QListWidgetItem* item) {
    const std::string oldName = NameOf(item);
    const auto restore = [&] {
        editing_ = true;
        item->setText(FromGbk(oldName));
        editing_ = false;
    };
    if (item->text() == FromGbk(oldName)) return;
    const auto newName = CheckedName(item->text());
    QTreeWidgetItem* selected = SelectedNode();
    // Without a current folder there is nothing to rename in, so the text is put back.
    if (!newName || selected == nullptr) return restore();
    const std::string folder = NormalisedPath(FolderPath(selected));
    const bool isFolder = item->data(kIconRole).toInt() == kFolderIcon;
    if (!RenameEntry(folder, oldName, *newName, isFolder)) return restore();
    editing_ = true;
    // A renamed subfolder's tree node is looked up by its old shown name and changed too, so both
    // views agree.
    if (QTreeWidgetItem* node = ChildNamed(selected, FromGbk(oldName))) {
        node->setText(0, FromGbk(*newName));
        node->setData(0, kNameRole, QByteArray::fromStdString(*newName));
    }
    item->setText(FromGbk(*newName));
    item->setData(kNameRole, QByteArray::fromStdString(*newName));
    editing_ = false;
}

// Works only on folder nodes. A cancelled or blank answer is ignored; trimming is used only for
// that check, and the name keeps its spaces.
void CompilationViews::CreateFolder() {
    QTreeWidgetItem* selected = SelectedNode();
    if (!IsFolderNode(selected)) return;
    const auto answer = hooks_.askName(QString::fromUtf8("建立文件夹"), QString::fromUtf8("请输入最多106字符"));
    if (!answer || answer->trimmed().isEmpty()) return;
    const std::string typed = ToGbk(*answer);
    if (typed.find('\\') != std::string::npos) {
        hooks_.message(kInvalidName);
        return;
    }
    const std::string name = CutToBytes(typed, kTypedNameBytes);
    const std::string folder = NormalisedPath(FolderPath(selected));
    if (burner_.FindFile(folder, name) != nullptr) {
        hooks_.message(kSameNameCreate);
        return;
    }
    // The current node's folder is the one the list shows, so the new item can go straight into
    // the list and be selected.
    burner_.InsertDir(folder, folder + name + "\\", kAllFiles, kAllAttributes, true, true, hooks_.archiveFiles());
    AddFolderNode(selected, name);
    selected->setExpanded(true);
    AddListItem(name, kFolderIcon)->setSelected(true);
}

void CompilationViews::SelectAll() { list_.selectAll(); }

// Adds file sizes and recurses into each subdirectory; an empty folder gives 0.
uint64_t CompilationViews::FolderSize(const std::string& folder) const {
    uint64_t bytes = 0;
    int kind = 0;
    for (PFileEntry cursor = nullptr; burner_.GetNextEntry(burner_.FindDir(folder), kind, cursor);) {
        bytes += kind == kEntrySubdirectory ? FolderSize(folder + cursor->LongName + "\\") : cursor->Size;
    }
    return bytes;
}

// One entry shows its name, size and date; several show only their total size. The date and name
// come from the last entry added.
void CompilationViews::Property(View view) {
    QTreeWidgetItem* selected = SelectedNode();
    if (selected == nullptr) return;
    const BusyCursor busy;
    uint64_t bytes = 0;
    std::string date;
    std::string name;
    int count = 0;
    const auto add = [&](const std::string& folder, const std::string& entry, bool isFolder) {
        const PFileEntry found = burner_.FindFile(folder, entry);
        if (found != nullptr) date = DateText(found->DateTime);
        // A file missing from the compilation still counts, with size 0.
        bytes += isFolder ? FolderSize(folder + entry + "\\") : (found != nullptr ? found->Size : 0);
        name = entry;
        ++count;
    };
    if (view == View::Tree) {
        for (QTreeWidgetItem* node : tree_.selectedItems()) {
            // The root and any node whose parent is also selected are skipped, so a child is not
            // counted inside its parent's total as well.
            if (node->parent() == nullptr || node->parent()->isSelected()) continue;
            add(NormalisedPath(FolderPath(node->parent())), NameOf(node), node->data(0, kIconRole).toInt() == kFolderIcon);
        }
    } else {
        const std::string folder = NormalisedPath(FolderPath(selected));
        for (QListWidgetItem* item : list_.selectedItems()) {
            add(folder, NameOf(item), item->data(kIconRole).toInt() == kFolderIcon);
        }
    }
    // With nothing selected that counts, no message is shown.
    if (count == 0) return;
    // Two files of 1000 and 2000 bytes give "Size: " followed by SizeText(3000).
    const std::string size = "Size: " + SizeText(static_cast<int64_t>(bytes));
    if (count > 1) return hooks_.message(FromGbk(size));
    hooks_.message(FromGbk("Name: " + name + "\r\n\r\n" + size + "\r\n\r\nDate: " + date));
}

}  // namespace tavrin::app
