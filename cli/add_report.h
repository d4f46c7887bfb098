// What the engine left out of the compilation or added under another name, shown
// before anything is written: one line per item on standard error. A job with items
// left out does not start unless the user said to leave them out.
#pragma once

#include <cstddef>
#include <string>

#include "engine/compilation/burner.h"

namespace tavrin::cli {

// A compilation path ("\a\b") as the user sees it ("/a/b").
std::string ShownImagePath(const std::string& gbk);

// Prints every note and returns how many items were left out. Throws CommandFailure
// when some were and `skipUnsupported` is not set.
std::size_t ReportAddNotes(const TvxCDBurner& burner, bool skipUnsupported);

// The closing line of a job that went on without them.
void ReportLeftOutAtEnd(std::size_t leftOut);

}  // namespace tavrin::cli
