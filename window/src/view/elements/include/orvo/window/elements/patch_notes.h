#pragma once
// The patch-notes entries and their list.

#include <QFrame>
#include <QScrollArea>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvo/proto/patch_lists.h"

namespace orvo::window {

// "Patch {version}" above a line per note line (shown_note_lines: the notes
// cut to what a window can show); an empty line a gap of 8.
QFrame* patch_note_entry(const proto::PatchSummary& patch, QWidget* parent = nullptr);

// "patch-notes": every patch, the list's last first, unsorted, installed
// ones included. Entries are made again only when the patches' versions or
// notes changed, so a draw of the same list keeps them and the scroll place.
// They are made a part at a time, as the list is scrolled near its end: a
// patch list of any length costs its first screen.
class PatchNotesList : public QScrollArea {
 public:
  // What one part makes at most: entries and note lines.
  static constexpr std::size_t part_entries = 40;
  static constexpr std::size_t part_lines = 400;

  explicit PatchNotesList(QWidget* parent = nullptr);
  void show(const std::optional<proto::Versions>& versions);
  // The entries made, top to bottom.
  std::vector<QFrame*> entries() const { return entries_; }
  // The patches listed, made or not yet.
  std::size_t patch_count() const { return shown_.size(); }

 private:
  bool same_as_shown(const std::optional<proto::Versions>& versions) const;
  // Makes the next part of the entries when the list shows its end.
  void make_more_when_near_end();
  void make_part();
  // Newest first.
  std::vector<std::pair<std::uint32_t, std::string>> shown_;
  std::vector<QFrame*> entries_;
};

}  // namespace orvo::window
