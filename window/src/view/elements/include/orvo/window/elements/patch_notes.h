#pragma once
// The patch-notes entries and their list.

#include <QFrame>
#include <QScrollArea>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvo/proto/patch_lists.h"

namespace orvo::window {

// "Patch {version}" above a line per note line; an empty line a gap of 8.
QFrame* patch_note_entry(const proto::PatchSummary& patch, QWidget* parent = nullptr);

// "patch-notes": every patch, the list's last first, unsorted, installed
// ones included. Entries are made again only when the patches' versions or
// notes changed, so a draw of the same list keeps them and the scroll place.
class PatchNotesList : public QScrollArea {
 public:
  explicit PatchNotesList(QWidget* parent = nullptr);
  void show(const std::optional<proto::Versions>& versions);
  // The entries, top to bottom.
  std::vector<QFrame*> entries() const { return entries_; }

 private:
  std::vector<std::pair<std::uint32_t, std::string>> shown_;
  std::vector<QFrame*> entries_;
};

}  // namespace orvo::window
