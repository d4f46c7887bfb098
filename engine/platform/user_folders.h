// The user's own folders as the XDG base directories name them.
#pragma once

#include <filesystem>

namespace tavrin::platform {

// $variable when it holds an absolute path, else $HOME/fallback (/tmp/fallback
// without a home): e.g. UserFolder("XDG_CONFIG_HOME", ".config").
std::filesystem::path UserFolder(const char* variable, const char* fallback);

// True when the user may create files in `folder` (checked with the effective ids).
bool FolderWritable(const std::filesystem::path& folder);

}  // namespace tavrin::platform
