/*
 * Turns the text of a recorders INI file into a Configuration, and finds and loads that file. inih
 * feeds each key to onEntry, which groups keys into Section records and refuses keys outside a
 * [recorder NAME] section, repeated recorders and repeated keys. recorderSetup then checks each
 * Section by its type: virtualSetup and iscsiSetup read the keys, and the faultKeys table sets the
 * fault fields. Every check reports through one Parser, which keeps only the first fault, so
 * checking goes on to the end and then throws a single ConfigError. loadConfiguration joins the
 * search, the read and the parse, and falls back to a default virtual recorder when no file is
 * found.
 */
#include "recorders/aspi/config.h"

#include <ini.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string_view>
#include <system_error>

#include "engine/platform/user_folders.h"

namespace tavrin::aspilib {
namespace {

namespace fs = std::filesystem;
using vrecorder::Faults;

// Section names are split on this prefix, so "[recorder burner]" gives the recorder name "burner";
// the trailing space is part of the match.
constexpr std::string_view kSectionPrefix = "recorder ";
constexpr const char* kFileName = "recorders.ini";

// Reads a whole token as decimal, or as hexadecimal with a 0x prefix or an h suffix, no larger
// than max. "0x35" and "35h" both give 53, while "0x", "h", a sign or trailing text give none,
// because from_chars must use up every character.
std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t max) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
        text.remove_suffix(1);
        base = 16;
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc{} || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

std::optional<bool> parseBool(std::string_view text) {
    if (text == "true" || text == "yes" || text == "on" || text == "1") return true;
    if (text == "false" || text == "no" || text == "off" || text == "0") return false;
    return std::nullopt;
}

// strtod accepts forms such as 0.5 or 2e3. The check refuses empty text, trailing characters,
// negatives, NaN (through !(value >= 0.0)) and factors above a million.
std::optional<double> parseScale(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value >= 0.0) || value > 1e6) return std::nullopt;
    return value;
}

// A fault key sets one field of Faults from its text; false when the text does not fit.
using FaultSetter = std::function<bool(Faults&, std::string_view)>;

// Each maker binds a pointer to a Faults member into a setter, so faultKeys needs one line per
// key. A value that does not parse leaves the field as it was.
FaultSetter countKey(uint32_t Faults::*field) {
    return [field](Faults& f, std::string_view v) {
        const auto n = parseUnsigned(v, UINT32_MAX);
        if (n) f.*field = static_cast<uint32_t>(*n);
        return n.has_value();
    };
}
FaultSetter blockKey(std::optional<uint32_t> Faults::*field) {
    return [field](Faults& f, std::string_view v) {
        const auto n = parseUnsigned(v, UINT32_MAX);
        if (n) f.*field = static_cast<uint32_t>(*n);
        return n.has_value();
    };
}
// Opcodes are limited to 0xFF so they fit the uint8_t field; "100h" is refused.
FaultSetter opcodeKey(std::optional<uint8_t> Faults::*field) {
    return [field](Faults& f, std::string_view v) {
        const auto n = parseUnsigned(v, 0xFF);
        if (n) f.*field = static_cast<uint8_t>(*n);
        return n.has_value();
    };
}
FaultSetter flagKey(bool Faults::*field) {
    return [field](Faults& f, std::string_view v) {
        const auto b = parseBool(v);
        if (b) f.*field = *b;
        return b.has_value();
    };
}

// Built once, on first use.
const std::map<std::string, FaultSetter, std::less<>>& faultKeys() {
    static const std::map<std::string, FaultSetter, std::less<>> keys = {
        {"not_ready_commands", countKey(&Faults::notReadyCommands)},
        {"not_ready_after_load_ms",
         [](Faults& f, std::string_view v) {
             const auto n = parseUnsigned(v, UINT32_MAX);
             if (n) f.notReadyAfterLoad = std::chrono::milliseconds(*n);
             return n.has_value();
         }},
        {"busy_writes", countKey(&Faults::busyWrites)},
        {"long_write_when_buffer_full", flagKey(&Faults::longWriteWhenBufferFull)},
        {"write_error_block", blockKey(&Faults::writeErrorBlock)},
        {"read_error_block", blockKey(&Faults::readErrorBlock)},
        {"altered_read_block", blockKey(&Faults::alteredReadBlock)},
        {"refused_opcode", opcodeKey(&Faults::refusedOpcode)},
        {"unit_attention_on_disc_change", flagKey(&Faults::unitAttentionOnDiscChange)},
        {"hang_opcode", opcodeKey(&Faults::hangOpcode)},
        {"remove_disc_at_block", blockKey(&Faults::removeDiscAtBlock)},
        {"hold_write_at_block", blockKey(&Faults::holdWriteAtBlock)},
    };
    return keys;
}

// The recordable kinds a blank disc can be created as.
std::optional<vrecorder::MediaKind> blankMedia(std::string_view name) {
    const auto kind = vrecorder::mediaKindFromName(name);
    if (!kind) return std::nullopt;
    const auto& figures = vrecorder::mediaFigures(*kind);
    // Read-only kinds are refused because this names a disc that is created blank for writing.
    if (figures.recording == vrecorder::Recording::ReadOnly) return std::nullopt;
    return kind;
}

// Keys seen in one section, checked once the whole file is read.
struct Section {
    std::string name;
    // std::less<> lets recorderSetup look up "type" from a literal without building a string.
    std::map<std::string, std::string, std::less<>> values;
};

// inih reports the line of the first fault it meets (a malformed line or an entry
// this handler refused); faults found after reading name their recorder instead.
struct Parser {
    std::vector<Section> sections;
    std::string error;
    // Set when the first fault came from onEntry, so that parseConfiguration reports its text
    // instead of the generic syntax message.
    bool fromEntry = false;

    // Returns false so that a handler can hand the result straight back to inih as its failure
    // code; later faults never replace the first.
    bool fail(std::string text) {
        if (error.empty()) error = std::move(text);
        return false;
    }
};

// inih calls this for each key = value line, together with its section; returning 0 marks the line
// as faulty and returning 1 accepts it. A section is recorded only when its first key arrives, so
// a header with no keys adds no recorder. The keys of one section must be contiguous: [recorder
// a], then [recorder b], then [recorder a] again counts as a recorder appearing twice.
int onEntry(void* user, const char* section, const char* name, const char* value) {
    auto& p = *static_cast<Parser*>(user);
    if (!p.error.empty()) return 1;  // only the first fault is reported
    const std::string_view s(section);
    // A foreign section such as [general] is refused, and so is the bare "[recorder ]" with an
    // empty name. Keys placed before any header come with an empty section name and fail here too.
    if (!s.starts_with(kSectionPrefix) || s.size() == kSectionPrefix.size()) {
        p.fromEntry = true;
        return p.fail("key '" + std::string(name) + "' is not in a [recorder NAME] section");
    }
    const std::string recorder(s.substr(kSectionPrefix.size()));
    // Earlier sections are scanned only when the section changes; the current section just keeps
    // collecting keys.
    if (p.sections.empty() || p.sections.back().name != recorder) {
        for (const auto& earlier : p.sections) {
            if (earlier.name != recorder) continue;
            p.fromEntry = true;
            return p.fail("recorder '" + recorder + "' appears twice");
        }
        p.sections.push_back(Section{recorder, {}});
    }
    // emplace leaves the first value in place when a key repeats.
    if (!p.sections.back().values.emplace(name, value).second) {
        p.fromEntry = true;
        return p.fail("key '" + std::string(name) + "' appears twice");
    }
    return 1;
}

// Absolute folders are kept as they are; relative ones are joined to base, so "discs/a" with base
// /etc/tavrin gives /etc/tavrin/discs/a.
fs::path folderValue(const std::string& text, const fs::path& base) {
    const fs::path p(text);
    return p.is_absolute() ? p : base / p;
}

// Keys are visited in the map's sorted order, and every key is checked even after a fault. The
// fault reported for a section is therefore its alphabetically first bad key, or the missing disc
// when no key is bad.
VirtualSetup virtualSetup(const Section& s, const fs::path& base, Parser& p) {
    const std::string prefix = "recorder '" + s.name + "': ";
    VirtualSetup v;
    for (const auto& [key, value] : s.values) {
        if (key == "type") continue;
        if (key == "disc") {
            v.disc = folderValue(value, base);
        } else if (key == "recorder") {
            v.recorder = folderValue(value, base);
        } else if (key == "media") {
            const auto kind = blankMedia(value);
            if (!kind) p.fail(prefix + "media '" + value + "' is not a recordable disc kind");
            else v.media = *kind;
        } else if (key == "time_scale") {
            const auto scale = parseScale(value);
            if (!scale) p.fail(prefix + "time_scale '" + value + "' is not a factor of 0 or more");
            else v.timeScale = *scale;
        } else if (const auto it = faultKeys().find(key); it != faultKeys().end()) {
            if (!it->second(v.faults, value)) p.fail(prefix + "value '" + value + "' does not fit " + key);
        } else {
            p.fail(prefix + "unknown key '" + key + "' for a virtual recorder");
        }
    }
    if (v.disc.empty()) p.fail(prefix + "no disc folder");
    // The default is built from the already resolved disc path, so disc = a under base /b gives
    // /b/a.recorder.
    if (v.recorder.empty()) v.recorder = fs::path(v.disc.string() + ".recorder");
    return v;
}

IscsiSetup iscsiSetup(const Section& s, Parser& p) {
    const std::string prefix = "recorder '" + s.name + "': ";
    IscsiSetup i;
    for (const auto& [key, value] : s.values) {
        if (key == "type") continue;
        if (key != "url") {
            p.fail(prefix + "unknown key '" + key + "' for an iSCSI recorder");
            continue;
        }
        // Only the scheme is checked. The URL is stored even when the check fails, and the
        // recorded fault makes the parse throw.
        if (!value.starts_with("iscsi://")) p.fail(prefix + "url '" + value + "' is not iscsi://host/iqn/lun");
        i.url = value;
    }
    if (i.url.empty()) p.fail(prefix + "no url");
    return i;
}

// Gives none when the type is missing or unknown; the fault is recorded and the remaining sections
// are still checked.
std::optional<RecorderSetup> recorderSetup(const Section& s, const fs::path& base, Parser& p) {
    const std::string prefix = "recorder '" + s.name + "': ";
    const auto type = s.values.find("type");
    if (type == s.values.end()) {
        p.fail(prefix + "no type");
        return std::nullopt;
    }
    if (type->second == "virtual") return RecorderSetup{s.name, virtualSetup(s, base, p)};
    if (type->second == "iscsi") return RecorderSetup{s.name, iscsiSetup(s, p)};
    p.fail(prefix + "type '" + type->second + "' is neither virtual nor iscsi");
    return std::nullopt;
}

// The error_code overload keeps a missing or unreadable path from throwing; it just gives none.
std::optional<fs::path> existing(const fs::path& p) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
    return std::nullopt;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The message starts with the file name, which lets loadConfiguration avoid naming the file
    // twice.
    if (!in) throw ConfigError(file.string() + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Checking happens in two passes. Syntax faults and entry faults throw at once with inih's line
// number, while faults in values throw only after every section has been checked, reporting the
// first one recorded.
Configuration parseConfiguration(const std::string& text, const fs::path& base) {
    Parser p;
    const int rc = ini_parse_string(text.c_str(), onEntry, &p);
    if (rc > 0) {
        const std::string what = p.fromEntry ? p.error : "not a [section] or key = value line";
        throw ConfigError("line " + std::to_string(rc) + ": " + what);
    }
    Configuration c;
    for (const auto& s : p.sections) {
        if (auto r = recorderSetup(s, base, p)) c.recorders.push_back(std::move(*r));
    }
    std::size_t virtualCount = 0;
    for (const auto& r : c.recorders) virtualCount += std::holds_alternative<VirtualSetup>(r.kind);
    if (virtualCount > kMaxVirtualRecorders) p.fail("more than 8 virtual recorders");
    // A recorder whose setup failed was skipped above, but any recorded fault still refuses the
    // whole configuration.
    if (!p.error.empty()) throw ConfigError(p.error);
    return c;
}

std::optional<fs::path> findConfigurationFile() {
    // A named file is returned whether or not it exists, so a wrong name fails in readFile instead
    // of falling back to the default.
    if (const char* named = std::getenv("TAVRIN_ASPI_CONFIG"); named && *named) return fs::path(named);
    std::error_code ec;
    // The /proc link gives the executable's own path; when it cannot be read, the lookup beside
    // the executable is skipped.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        if (auto beside = existing(exe.parent_path() / kFileName)) return beside;
    }
    return existing(platform::UserFolder("XDG_CONFIG_HOME", ".config") / "tavrin" / kFileName);
}

Configuration defaultConfiguration() {
    const fs::path data = platform::UserFolder("XDG_DATA_HOME", ".local/share") / "tavrin";
    VirtualSetup v;
    v.disc = data / "disc";
    v.recorder = data / "recorder";
    v.media = vrecorder::MediaKind::CdRw;
    return Configuration{{RecorderSetup{"default", v}}};
}

Configuration loadConfiguration() {
    const auto file = findConfigurationFile();
    if (!file) return defaultConfiguration();
    try {
        // Resolving the parent folder to an absolute path keeps relative folders from depending on
        // the working directory.
        return parseConfiguration(readFile(*file), fs::absolute(*file).parent_path());
    } catch (const ConfigError& e) {
        const std::string what = e.what();
        if (what.starts_with(file->string())) throw;
        throw ConfigError(file->string() + ": " + what);
    }
}

}  // namespace tavrin::aspilib
