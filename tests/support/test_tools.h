#pragma once
// The project's own test tools in tests/support/tools (verify-iso, tgt-target.sh, ...),
// found through TAVRIN_SOURCE_DIR, which ctest sets for every test.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavrin::test {

inline std::filesystem::path TestToolsFolder() {
    const char* source = std::getenv("TAVRIN_SOURCE_DIR");
    return std::filesystem::path(source != nullptr ? source : ".") / "tests/support/tools";
}

inline std::filesystem::path TestTool(const std::string& name) { return TestToolsFolder() / name; }

}  // namespace tavrin::test
