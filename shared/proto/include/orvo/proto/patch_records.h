#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace orvo::proto {

// A bsdiff delta that turns one earlier state of a file into the new one.
struct Delta {
  std::string from{};
  std::uint64_t size = 0;
  std::string sha256{};

  friend bool operator==(const Delta&, const Delta&) = default;
};

// The file must end up with this size and digest.
struct Put {
  std::uint64_t size = 0;
  std::string sha256{};
  std::optional<Delta> delta{};
  bool once = false;

  friend bool operator==(const Put&, const Put&) = default;
};

// The file is deleted.
struct Remove {
  friend bool operator==(const Remove&, const Remove&) = default;
};

using Action = std::variant<Put, Remove>;

// One file change of a patch; `path` is relative to the install folder.
struct Change {
  std::string path{};
  Action action{};

  friend bool operator==(const Change&, const Change&) = default;
};

// An archive of a launcher build; held but not acted on.
struct Archive {
  std::string name{};
  std::uint64_t size = 0;

  friend bool operator==(const Archive&, const Archive&) = default;
};

// One launcher build on offer; `platform` is a platform key.
struct LauncherBuild {
  std::string platform{};
  std::string name{};
  std::uint64_t size = 0;
  std::string sha256{};
  std::optional<Archive> archive{};

  friend bool operator==(const LauncherBuild&, const LauncherBuild&) = default;
};

}  // namespace orvo::proto
