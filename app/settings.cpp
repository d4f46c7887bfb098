/*
 * Reads the Options section of an INI file into a Settings record of optional values. It then
 * copies only the values that were present and parsed into the burner and the window flags, so
 * absent or malformed keys leave their defaults in place. ParseInteger is the one number reader
 * for both the boolean options and the cache size.
 */
#include "app/settings.h"

#include <charconv>
#include <map>

#include <ini.h>

namespace tavrin::app {
namespace {

constexpr const char* kSection = "Options";

using Values = std::map<std::string, std::string>;

// The inih handler. A nonzero return lets parsing go on, so keys of other sections are skipped
// rather than stopping the read.
int KeepOption(void* user, const char* section, const char* name, const char* value) {
    if (std::string(section) != kSection) return 1;
    // The first occurrence of a key wins, as a lookup in the file would find it.
    static_cast<Values*>(user)->emplace(name, value);
    return 1;
}

// Any integer other than zero is true: "2" gives true and " 0 " gives false. A missing key, or
// text such as "yes", gives none.
std::optional<bool> BooleanOf(const Values& values, const char* key) {
    const auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    const auto number = ParseInteger(it->second);
    if (!number) return std::nullopt;
    return *number != 0;
}

// Overwrites the target only when a value is present, so defaults stand for absent keys.
template <typename T>
void Apply(const std::optional<T>& value, T& target) {
    if (value) target = *value;
}

}  // namespace

// Trims spaces and tabs at both ends and skips one leading '+', which from_chars rejects. What
// remains must parse in full: " +12 " gives 12, "12x" gives none, and a number past int32_t's
// range gives none through result_out_of_range.
std::optional<int32_t> ParseInteger(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t");
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    if (*begin == '+') ++begin;
    int32_t number = 0;
    const auto [stop, error] = std::from_chars(begin, end, number);
    if (error != std::errc() || stop != end) return std::nullopt;
    return number;
}

Settings ReadSettings(const std::string& path) {
    Values values;
    // A file that cannot be opened gives -1; a broken line leaves the keys read so far.
    ini_parse(path.c_str(), KeepOption, &values);
    Settings s;
    s.archiveFiles = BooleanOf(values, "ArchiveFiles");
    s.closeDisc = BooleanOf(values, "CloseDisc");
    s.jolietFS = BooleanOf(values, "JolietFS");
    s.testWrite = BooleanOf(values, "TestWrite");
    s.performOPC = BooleanOf(values, "PerformOPC");
    s.quickSaveISO = BooleanOf(values, "QuickSaveISO");
    s.showFiles = BooleanOf(values, "ShowFiles");
    s.verifyAfterBurn = BooleanOf(values, "VerifyAfterBurn");
    // The key is looked up as VolumeLable, and its value is taken as text without parsing.
    if (const auto it = values.find("VolumeLable"); it != values.end()) s.volumeLabel = it->second;
    if (const auto it = values.find("CacheSize"); it != values.end()) s.cacheSize = ParseInteger(it->second);
    // SavePath, ImportSession, SessionNo, EjectDisc and BootImage may stand in the
    // file and change nothing.
    return s;
}

void ApplySettings(const Settings& s, TvxCDBurner& burner, WindowFlags& flags) {
    Apply(s.archiveFiles, flags.archiveFiles);
    Apply(s.closeDisc, burner.FinalizeDisc);
    Apply(s.jolietFS, burner.JolietFileSystem);
    Apply(s.testWrite, burner.TestWrite);
    Apply(s.performOPC, burner.PerformOPC);
    Apply(s.quickSaveISO, flags.quickSaveISO);
    Apply(s.showFiles, flags.showFiles);
    Apply(s.verifyAfterBurn, flags.verifyAfterBurn);
    Apply(s.volumeLabel, burner.IdVolume);
    // An unparsable CacheSize yields none, so SetCacheSize runs only for a parsed number.
    if (s.cacheSize) burner.SetCacheSize(*s.cacheSize);
}

}  // namespace tavrin::app
