/*
 * Resolves the user's folders from XDG-style environment variables and checks whether a folder can
 * take new files.
 */
#include "engine/platform/user_folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace tavrin::platform {

std::filesystem::path UserFolder(const char* variable, const char* fallback) {
    // An empty or relative value is ignored.
    if (const char* set = std::getenv(variable); set != nullptr && *set == '/') return set;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr && *home != '\0' ? home : "/tmp") / fallback;
}

bool FolderWritable(const std::filesystem::path& folder) {
    // Creating entries needs write and search permission.
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace tavrin::platform
