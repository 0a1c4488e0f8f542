/*
 * Builds the patch-notes scroll list. show() compares the new patch list with shown_, a
 * newest-first copy of each patch's version and notes. When they differ, it drops the entries
 * already made and makes a first part again. make_part() appends entries from shown_ until the
 * part's entry or line cap is reached, inserting each before the column's final stretch. The
 * scroll bar's range and value signals call make_more_when_near_end(), so later parts come as the
 * view nears its end, or while the list is still too short to fill its view.
 */
#include "orvo/window/elements/patch_notes.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include <fmt/format.h>

#include "orvo/window/core/element_ids.h"
#include "orvo/window/elements/elements.h"
#include "orvo/window/kit/parts.h"
#include "orvo/window/texts/texts.h"

namespace orvo::window {

QFrame* patch_note_entry(const proto::PatchSummary& patch, QWidget* parent) {
  auto* entry = new QFrame(parent);
  set_part(entry, part::patch_note);
  auto* column = new QVBoxLayout(entry);
  column->setContentsMargins(0, 0, 0, 8);
  column->setSpacing(3);
  auto* title = new QLabel(qtext(fmt::format("Patch {}", patch.version)), entry);
  title->setTextFormat(Qt::PlainText);
  set_part(title, part::patch_heading);
  title->setFont(cinzel_font(700, 14));
  column->addWidget(title);
  // The lines come from shown_note_lines, not the raw notes. An empty line becomes a fixed 8 px
  // spacer widget rather than an empty label.
  for (const std::string& line : shown_note_lines(patch.notes)) {
    if (line.empty()) {
      auto* gap = new QWidget(entry);
      gap->setFixedHeight(8);
      column->addWidget(gap);
      continue;
    }
    auto* text = new WrapLabel(qtext(line), entry);
    set_part(text, part::patch_line);
    text->setFont(app_font(14));
    column->addWidget(text);
  }
  return entry;
}

PatchNotesList::PatchNotesList(QWidget* parent) : QScrollArea(parent) {
  setObjectName(qtext(element_id::patch_notes));
  set_part(this, part::scroll);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The content follows the viewport's width, which is what lets each WrapLabel wrap at the view's
  // width.
  setWidgetResizable(true);
  setMinimumSize(0, 0);
  auto* content = new QWidget();
  set_part(content, part::scroll_content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  // The stretch goes in first and every entry is inserted before it (count() - 1), so entries stay
  // packed to the top.
  column->addStretch(1);
  setWidget(content);
  // A new range comes after a part's layout: a list still shorter than its
  // view, or scrolled to its end, gets the next part then.
  QScrollBar* bar = verticalScrollBar();
  QObject::connect(bar, &QScrollBar::rangeChanged, this, [this] { make_more_when_near_end(); });
  QObject::connect(bar, &QScrollBar::valueChanged, this, [this] { make_more_when_near_end(); });
}

// Walks the patches from their end because shown_ holds them reversed: for patches [A, B, C], C is
// compared with shown_[0]. A missing Versions counts as zero patches, so it matches an empty
// shown_.
bool PatchNotesList::same_as_shown(const std::optional<proto::Versions>& versions) const {
  const std::size_t count = versions ? versions->patches.size() : 0;
  if (count != shown_.size()) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const proto::PatchSummary& patch = versions->patches[count - 1 - i];
    if (patch.version != shown_[i].first || patch.notes != shown_[i].second) return false;
  }
  return true;
}

void PatchNotesList::show(const std::optional<proto::Versions>& versions) {
  // Compared in place: a draw of the same list copies no notes.
  if (same_as_shown(versions)) return;
  // The scroll place is kept across the rebuild and set again once the first part exists.
  const int scrolled = verticalScrollBar()->value();
  auto* column = static_cast<QVBoxLayout*>(widget()->layout());
  // Each old entry leaves the layout and is hidden at once, so it draws no more before its
  // deferred deletion.
  for (QFrame* entry : entries_) {
    column->removeWidget(entry);
    entry->hide();
    entry->deleteLater();
  }
  entries_.clear();
  shown_.clear();
  if (versions) {
    shown_.reserve(versions->patches.size());
    for (auto it = versions->patches.rbegin(); it != versions->patches.rend(); ++it)
      shown_.emplace_back(it->version, it->notes);
  }
  make_part();
  verticalScrollBar()->setValue(scrolled);
}

void PatchNotesList::make_more_when_near_end() {
  // Every patch already has an entry, which also covers an empty list.
  if (entries_.size() == shown_.size()) return;
  const QScrollBar* bar = verticalScrollBar();
  // At most two views from the end: with a maximum of 3000, a page and viewport of 400, value 2000
  // leaves 1000 > 800 and returns, while value 2300 leaves 700 and makes a part. A list shorter
  // than its view has maximum 0, so it always gets more.
  if (bar->maximum() - bar->value() > 2 * std::max(bar->pageStep(), viewport()->height())) return;
  make_part();
}

void PatchNotesList::make_part() {
  auto* column = static_cast<QVBoxLayout*>(widget()->layout());
  std::size_t lines = 0;
  const std::size_t first = entries_.size();
  // The caps are checked before each entry, so one part always makes at least one entry if any
  // remain, and its last entry can pass the line cap: 390 lines plus an entry of 50 gives 440.
  while (entries_.size() < shown_.size() && entries_.size() - first < part_entries && lines < part_lines) {
    const auto& [version, notes] = shown_[entries_.size()];
    QFrame* entry = patch_note_entry(proto::PatchSummary{version, 0, notes}, widget());
    column->insertWidget(column->count() - 1, entry);
    // A child added to a shown parent stays hidden until shown.
    entry->show();
    entries_.push_back(entry);
    // Counts layout items: the heading, each line label and each gap.
    lines += static_cast<std::size_t>(entry->layout()->count());
  }
}

}  // namespace orvo::window
