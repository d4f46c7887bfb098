#include "cli/disc_tree.h"

#include <fmt/format.h>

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
    std::string_view name = compilation::WithoutLeadingBackslash(compilation::WithoutTrailingBackslash(gbk));
    if (name.empty()) return DiscItem{nullptr, burner.Root()};
    const auto slash = compilation::LastBackslash(name);
    const std::string folderPath = "\\" + std::string(slash ? name.substr(0, *slash) : std::string_view());
    if (slash) name = name.substr(*slash + 1);
    const PFileEntry entry = burner.FindChild(burner.FindDir(folderPath), name);
    if (entry == nullptr) return std::nullopt;
    return DiscItem{entry, entry->Dir};
}

}  // namespace tavrin::cli
