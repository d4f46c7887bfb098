/*
 * Decides where the settings file and the log go. PlacesFor keeps both in the program's folder
 * when that folder is writable and has no ../lib/tavrin beside it. Otherwise it puts them under
 * the folders given by XDG_CONFIG_HOME and XDG_STATE_HOME, each inside its own tavrin subfolder.
 * PlacesIn builds the two paths for any one folder.
 */
#include "app/app_places.h"

#include <system_error>

#include "app/settings.h"
#include "engine/platform/user_folders.h"

namespace tavrin::app {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLogFolder = "Log";
constexpr const char* kLogFile = "Log.txt";
constexpr const char* kOwnFolder = "tavrin";

constexpr const char* kInstalledLibraryFolder = "../lib/tavrin";

bool Installed(const fs::path& programFolder) {
    // The error_code overload makes a missing or unreadable folder count as not installed instead
    // of throwing.
    std::error_code error;
    return fs::is_directory(programFolder / kInstalledLibraryFolder, error);
}

bool OwnFolder(const fs::path& programFolder) {
    return platform::FolderWritable(programFolder) && !Installed(programFolder);
}

}  // namespace

AppPlaces PlacesIn(const fs::path& folder) { return {folder / kSettingsFileName, folder / kLogFolder / kLogFile}; }

AppPlaces PlacesFor(const fs::path& programFolder) {
    if (OwnFolder(programFolder)) return PlacesIn(programFolder);
    return {platform::UserFolder("XDG_CONFIG_HOME", ".config") / kOwnFolder / kSettingsFileName,
            platform::UserFolder("XDG_STATE_HOME", ".local/state") / kOwnFolder / kLogFolder / kLogFile};
}

}  // namespace tavrin::app
