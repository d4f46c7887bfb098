// Where the application keeps its settings file vxcb.ini and its error log: beside the
// program when the program's folder is the user's own (a build folder, an unpacked
// copy), else in the user's XDG folders, so that an installed program reads its
// settings from ~/.config/tavrin and never writes into the system's program folder.
#pragma once

#include <filesystem>

namespace tavrin::app {

struct AppPlaces {
    std::filesystem::path settingsFile;  // .../vxcb.ini
    std::filesystem::path logFile;       // .../Log/Log.txt
};

// The settings file and the log in `folder` itself.
AppPlaces PlacesIn(const std::filesystem::path& folder);

// The places for a program in `programFolder`. The folder is the user's own when the
// user may write into it and it is not an installed program's folder (one with the
// private library folder ../lib/tavrin beside it: root may write into /usr/bin, yet
// it is no settings folder).
AppPlaces PlacesFor(const std::filesystem::path& programFolder);

}  // namespace tavrin::app
