#pragma once

#include <string_view>

namespace orvo::proto {

// The key of the platform this program is built for: operating system and
// processor joined by "-". Taken from the build target so that the
// self-update never fetches another platform's executable.
#if defined(_WIN64)
inline constexpr std::string_view platform_key_text = "windows-x86_64";
#elif defined(__linux__) && defined(__x86_64__)
inline constexpr std::string_view platform_key_text = "linux-x86_64";
#else
#error "No platform key for this build target"
#endif

constexpr std::string_view platform_key() noexcept { return platform_key_text; }

}  // namespace orvo::proto
