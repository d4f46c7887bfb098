// A session read back from the disc (imported into the compilation) against a local
// folder: every file of the session against the local file of the same path, byte
// for byte, and the names found on one side only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/compilation/burner.h"
#include "engine/writing/verify.h"

namespace tavrin::sessions {

// Paths are "/A/B" below the compared folders, GBK; a folder's ends with "/".
struct FolderComparison {
    std::vector<std::string> missing;    // in the session, not in the local folder
    std::vector<std::string> extra;      // in the local folder, not in the session
    std::vector<std::string> different;  // on both sides with other bytes, or a file on one and a folder on the other
    std::vector<std::string> unreadable; // "PATH: why": a file one side could not give
    uint64_t files = 0;                  // files compared byte for byte and found equal
    bool aborted = false;

    bool Equal() const { return missing.empty() && extra.empty() && different.empty() && unreadable.empty(); }
};

// The folder `dir` of the imported session (the root when none) against the local
// folder `folder` (GBK). The state counts the session's file bytes compared.
FolderComparison CompareWithFolder(TvxCDBurner& burner, PDirEntry dir, std::string_view folder,
                                   const writing::VerifyOptions& options, writing::VerifyState& state);

}  // namespace tavrin::sessions
