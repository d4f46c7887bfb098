// The compilation's own message texts, as fmt format strings; the ones the engine
// shares with other folders are in engine/device/messages.h.
#pragma once

#include <string_view>

namespace tavrin::compilation::texts {

// Prefix of engine notes.
inline constexpr std::string_view kNote = ">>> ";
// A rename to a name no Joliet record may carry, or one another entry of the folder has.
inline constexpr std::string_view kCannotRename = "NAME \"{}\" CANNOT BE GIVEN TO \"{}\", NOT RENAMED";

}  // namespace tavrin::compilation::texts
