#pragma once
// Where the launcher asks for the latest Proton build.

#include <string_view>

namespace orvo::launcher {

// The code-hosting service's release API answering with the latest release of
// the chosen Proton build as JSON (`tag_name`, `assets`). Fixed at build time:
// no environment variable moves it; tests pass their own through ProtonOptions.
inline constexpr std::string_view latest_release_address =
    "https://api.github.com/repos/GloriousEggroll/proton-ge-custom/releases/latest";

}  // namespace orvo::launcher
