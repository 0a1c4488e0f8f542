#include "orvo/window/elements/patch_notes.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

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
  for (const std::string& line : patch_note_lines(patch.notes)) {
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
  setWidgetResizable(true);
  setMinimumSize(0, 0);
  auto* content = new QWidget();
  set_part(content, part::scroll_content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addStretch(1);
  setWidget(content);
}

void PatchNotesList::show(const std::optional<proto::Versions>& versions) {
  std::vector<std::pair<std::uint32_t, std::string>> wanted;
  if (versions) {
    wanted.reserve(versions->patches.size());
    for (auto it = versions->patches.rbegin(); it != versions->patches.rend(); ++it)
      wanted.emplace_back(it->version, it->notes);
  }
  if (wanted == shown_) return;
  const int scrolled = verticalScrollBar()->value();
  auto* column = static_cast<QVBoxLayout*>(widget()->layout());
  for (QFrame* entry : entries_) {
    column->removeWidget(entry);
    entry->hide();
    entry->deleteLater();
  }
  entries_.clear();
  for (const auto& [version, notes] : wanted) {
    QFrame* entry = patch_note_entry(proto::PatchSummary{version, 0, notes}, widget());
    column->insertWidget(column->count() - 1, entry);
    // A child added to a shown parent stays hidden until shown.
    entry->show();
    entries_.push_back(entry);
  }
  shown_ = std::move(wanted);
  verticalScrollBar()->setValue(scrolled);
}

}  // namespace orvo::window
