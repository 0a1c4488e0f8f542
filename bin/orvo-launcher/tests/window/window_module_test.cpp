// What the program carries of the window module: the module the build made
// (split from its debug information in a release build, whole in a debug
// build), and where a debugger finds the debug information of a split one.
#include <elf.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "orvo/base/hex.h"
#include "orvo/base/read_file.h"

// A namespace of its own: the unity build puts the program's tests in one file.
namespace orvo::app::window_module_tests {
namespace {

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& path) {
  auto bytes = base::read_file(path);
  EXPECT_TRUE(bytes.has_value()) << path;
  return bytes.value_or("");
}

// A 64-bit ELF file's sections by name; empty when it is not one.
class ElfSections {
 public:
  explicit ElfSections(std::string bytes) : bytes_(std::move(bytes)) {
    Elf64_Ehdr header;
    if (bytes_.size() < sizeof header) return;
    std::memcpy(&header, bytes_.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return;
    const auto section = [&](std::size_t index) {
      Elf64_Shdr entry{};
      const std::size_t at = header.e_shoff + index * sizeof entry;
      if (at + sizeof entry <= bytes_.size()) std::memcpy(&entry, bytes_.data() + at, sizeof entry);
      return entry;
    };
    const Elf64_Shdr names = section(header.e_shstrndx);
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
      const Elf64_Shdr entry = section(i);
      if (names.sh_offset + entry.sh_name >= bytes_.size()) continue;
      const char* name = bytes_.data() + names.sh_offset + entry.sh_name;
      const std::size_t size = entry.sh_type == SHT_NOBITS ? 0 : entry.sh_size;
      if (entry.sh_offset + size <= bytes_.size())
        sections_[name] = std::string_view(bytes_).substr(entry.sh_offset, size);
    }
  }

  bool has(const std::string& name) const { return sections_.contains(name); }
  std::string_view operator[](const std::string& name) const {
    const auto found = sections_.find(name);
    return found == sections_.end() ? std::string_view() : found->second;
  }
  const std::string& bytes() const { return bytes_; }

  // The GNU build id in hex; "" when there is none.
  std::string build_id() const {
    const std::string_view note = (*this)[".note.gnu.build-id"];
    Elf64_Nhdr header;
    if (note.size() < sizeof header) return "";
    std::memcpy(&header, note.data(), sizeof header);
    const std::size_t desc = sizeof header + (std::size_t{header.n_namesz} + 3) / 4 * 4;
    if (header.n_type != NT_GNU_BUILD_ID || desc + header.n_descsz > note.size()) return "";
    return base::hex_encode(std::as_bytes(std::span(note.substr(desc, header.n_descsz))));
  }

 private:
  std::string bytes_;
  std::map<std::string, std::string_view, std::less<>> sections_;
};

TEST(WindowModule, TheProgramCarriesTheModuleTheBuildMade) {
  const ElfSections module(file_bytes(ORVO_EMBEDDED_WINDOW_MODULE));
  ASSERT_FALSE(module.build_id().empty()) << ORVO_EMBEDDED_WINDOW_MODULE;
  // Found by its first page, then compared whole.
  const std::string program = file_bytes(ORVO_LAUNCHER_PROGRAM);
  const std::string_view head = std::string_view(module.bytes()).substr(0, 4096);
  const auto at =
      std::search(program.begin(), program.end(), std::boyer_moore_horspool_searcher(head.begin(), head.end()));
  ASSERT_NE(at, program.end()) << "the program does not carry " << ORVO_EMBEDDED_WINDOW_MODULE;
  const auto offset = static_cast<std::size_t>(at - program.begin());
  EXPECT_EQ(std::string_view(program).substr(offset, module.bytes().size()), module.bytes());
  // Page-aligned, so the program can let all but its last page go.
  EXPECT_EQ(offset % 4096, 0u);
}

#ifdef ORVO_WINDOW_MODULE_DEBUG_DIR
TEST(WindowModule, ASplitModuleLinksToItsDebugInformationInTheBuildFolder) {
  const ElfSections module(file_bytes(ORVO_EMBEDDED_WINDOW_MODULE));
  EXPECT_FALSE(module.has(".debug_info"));
  EXPECT_FALSE(module.has(".debug_line"));
  EXPECT_FALSE(module.has(".symtab"));
  // .gnu_debuglink: a file name, padding, a CRC.
  const std::string_view link = module[".gnu_debuglink"];
  const std::string name(link.substr(0, link.find('\0')));
  ASSERT_FALSE(name.empty());

  const std::string id = module.build_id();
  const fs::path by_id =
      fs::path(ORVO_WINDOW_MODULE_DEBUG_DIR) / ".build-id" / id.substr(0, 2) / (id.substr(2) + ".debug");
  ASSERT_TRUE(fs::exists(by_id)) << by_id;
  EXPECT_EQ(fs::canonical(by_id), fs::canonical(fs::path(ORVO_EMBEDDED_WINDOW_MODULE).parent_path() / name));
  const ElfSections debug(file_bytes(by_id));
  EXPECT_EQ(debug.build_id(), id);
  EXPECT_FALSE(debug[".debug_info"].empty());
  EXPECT_FALSE(debug[".debug_line"].empty());
  EXPECT_FALSE(debug[".symtab"].empty());
}
#else
TEST(WindowModule, AWholeModuleCarriesItsDebugInformation) {
  const ElfSections module(file_bytes(ORVO_EMBEDDED_WINDOW_MODULE));
  EXPECT_FALSE(module[".debug_line"].empty());
  EXPECT_FALSE(module.has(".gnu_debuglink"));
}
#endif

}  // namespace
}  // namespace orvo::app::window_module_tests
