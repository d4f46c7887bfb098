#include "cli/disc_tree.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "cli/commands.h"
#include "cli/compilation_sources.h"
#include "engine/compilation/names.h"
#include "engine/drive/media_info.h"
#include "engine/drive/sense_fields.h"
#include "engine/sessions/import.h"

namespace tavrin::cli {
namespace {

// Additional sense code: no disc in the drive (the tray may be open).
constexpr uint8_t kAscMediumNotPresent = 0x3A;

std::string SessionName(int session) {
    return session == kLastSession ? std::string("the last session") : fmt::format("session {}", session);
}

// Why an import found nothing: no disc or an open tray, a blank disc, the drive's
// words about a read that failed, or no volume in the session.
std::string ImportFailure(TvxCDBurner& burner) {
    const std::string driveSays = burner.LastError;
    if (drive::LastAsc(burner) == kAscMediumNotPresent) return Shown(driveSays);
    if (drive::LastSessionNumber(burner) == 0) return "the disc holds no session";
    return driveSays.empty() ? std::string("no ISO 9660 volume found there") : Shown(driveSays);
}

// Where the first "\" character of text is, or its size.
std::size_t FirstBackslash(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && text[at] != compilation::kBackslash) at = compilation::NextCharacter(text, at);
    return std::min(at, text.size());
}

// The entry of folder with this name on the disc; else the one the compilation finds
// by the name (letter case aside, or a numbered name).
PFileEntry ChildOnDisc(const TvxCDBurner& burner, PDirEntry folder, std::string_view name) {
    for (PFileEntry entry = folder->FirstEntry; entry != nullptr; entry = entry->Next) {
        if (burner.Tree().NameOnDisc(*entry) == name) return entry;
    }
    return burner.FindChild(folder, name);
}

}  // namespace

// The drive's own words say why when it had any.
void ImportIntoRoot(TvxCDBurner& burner, int session) {
    burner.LastError.clear();
    if (sessions::ImportSession(burner, static_cast<int8_t>(session), burner.Root())) return;
    throw CommandFailure(
        fmt::format("{} cannot be read from the disc: {}", SessionName(session), ImportFailure(burner)));
}

void ImportForBrowsing(TvxCDBurner& burner, const Options& options) {
    ShowDebugLines(burner, options.verbose);
    EmptyCompilation(burner);
    ImportIntoRoot(burner, options.session.session);
}

std::optional<DiscItem> FindOnDisc(const TvxCDBurner& burner, const std::string& path) {
    std::string gbk = GbkOf(path, "disc path");
    // "/" is no byte of a double-byte GBK character: every one is a separator.
    for (char& c : gbk) {
        if (c == '/') c = compilation::kBackslash;
    }
    std::string_view rest = compilation::WithoutLeadingBackslash(compilation::WithoutTrailingBackslash(gbk));
    DiscItem item{nullptr, burner.Root()};
    while (!rest.empty()) {
        if (item.folder == nullptr) return std::nullopt;  // a file has nothing below it
        const std::size_t slash = FirstBackslash(rest);
        item.entry = ChildOnDisc(burner, item.folder, rest.substr(0, slash));
        if (item.entry == nullptr) return std::nullopt;
        item.folder = item.entry->Dir;
        rest = slash < rest.size() ? rest.substr(slash + 1) : std::string_view();
    }
    return item;
}

}  // namespace tavrin::cli
