#include "page_parts.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <array>
#include <cstddef>

#include "orvo/window/core/element_ids.h"
#include "orvo/window/core/launcher.h"
#include "orvo/window/elements/elements.h"
#include "orvo/window/kit/parts.h"
#include "orvo/window/model/view_model.h"

namespace orvo::window {

using namespace page_parts;

namespace {

class SettingsBody final : public PagePiece {
 public:
  SettingsBody(const ViewActions& actions, const InputLookup& inputs) {
    setMinimumSize(0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = column_scroll_area(element_id::settings_panel, full_gap, this);
    set_part(scroll_, part::panel);
    scroll_->setMinimumSize(0, 0);
    outer->addWidget(scroll_);
    QVBoxLayout* column = scroll_column(*scroll_);
    column_ = column;
    column->setContentsMargins(18, 18, 18, 18);
    // The whole panel fits the window's fixed size without a scroll bar:
    // the room comes from the input's padding (the style sheet's rule for
    // this panel's inputs, not the layout's) and from the Cinzel texts' line
    // boxes. Beside a taller footer (a two-line status) the gaps close up
    // (fit()); longer texts still make it scroll.
    auto add = [column](QWidget* widget) {
      if (has_part(widget, part::heading)) hug_capitals(static_cast<QLabel*>(widget));
      column->insertWidget(column->count() - 1, widget);
    };
    // A 6 px spacer is an item of the gap column, so a gap more lies on one
    // of its sides; Qt puts no spacing beside a spacing item.
    std::size_t spacers = 0;
    auto spacer = [this, column, &spacers] {
      spacers_.at(spacers) = new QSpacerItem(0, section_extra + full_gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
      column->insertItem(column->count() - 1, spacers_.at(spacers++));
    };

    add(heading(QStringLiteral("INSTALL LOCATION")));
    auto* location = new QWidget();
    auto* location_row = new QHBoxLayout(location);
    location_row->setContentsMargins(0, 0, 0, 0);
    location_row->setSpacing(10);
    LabelledField* field = labelled_field(QStringLiteral("Orvo is installed in"));
    for (QLabel* label : field->findChildren<QLabel*>())
      if (has_part(label, part::field_label)) hug_capitals(label);
    if (inputs) field->set_input(inputs(InputId::InstallLocation));
    location_row->addWidget(field, 1, Qt::AlignBottom);
    ActionButton* browse = action_button(element_id::browse, "Browse", true, 34, 12);
    on_click(browse, actions);
    location_row->addWidget(browse, 0, Qt::AlignBottom);
    add(location);
    add(text(QStringLiteral("A new location starts a new install there, or takes up one already there."), 12,
             Tone::Muted));
    version_ = text(QString(), 13, Tone::Parchment);
    add(version_);
    spacer();
    add(heading(QStringLiteral("VERIFY")));
    add(text(QStringLiteral("Checks every file of the game and downloads again any that is broken or missing."), 13,
             Tone::Muted));
    repair_ = action_button(element_id::repair, "Verify & repair", false, 36, 13);
    on_click(repair_, actions);
    add(row_of({repair_}, Align::Left));
    spacer();
    add(heading(QStringLiteral("UPDATES")));
    add(text(q(launcher_build_line()), 13, Tone::Muted));
    look_ = action_button(element_id::look, "Check for updates", false, 36, 13);
    on_click(look_, actions);
    add(row_of({look_}, Align::Left));
  }

  void update_from(const Launcher& launcher) override {
    const LauncherState& state = launcher.state();
    const bool idle = state.busy == BusyState::Idle;
    const QString version = q(settings_version_line(state));
    if (version != version_->text()) {
      version_->set_text(version);
      fit();
    }
    set_button(repair_, state.busy == BusyState::Verifying ? "Verifying..." : "Verify & repair",
               idle && state.versions.has_value());
    set_button(look_, state.busy == BusyState::Checking ? "Checking..." : "Check for updates", idle);
  }

 protected:
  // The page's layout has placed the panel when this runs.
  void resizeEvent(QResizeEvent* event) override {
    PagePiece::resizeEvent(event);
    fit();
  }

 private:
  static constexpr int full_gap = 14;
  static constexpr int least_gap = 8;
  static constexpr int section_extra = 6;

  // The widest gap (from 14 down to 8) at which the content fits the
  // panel's height without a scroll bar; 8 where none does.
  void fit() {
    const QRect room = scroll_->contentsRect();
    if (room.isEmpty()) return;
    int gap = full_gap;
    for (; gap > least_gap; --gap) {
      set_gap(gap);
      const int needed =
          column_->hasHeightForWidth() ? column_->heightForWidth(room.width()) : column_->sizeHint().height();
      if (needed <= room.height()) break;
    }
    set_gap(gap);
  }

  void set_gap(int gap) {
    if (column_->spacing() == gap) return;
    column_->setSpacing(gap);
    for (QSpacerItem* spacer : spacers_)
      spacer->changeSize(0, section_extra + gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column_->invalidate();
  }

  QScrollArea* scroll_;
  QVBoxLayout* column_;
  std::array<QSpacerItem*, 2> spacers_{};
  WrapLabel* version_;
  ActionButton* repair_;
  ActionButton* look_;
};

}  // namespace

PagePiece* page_parts::new_settings_body(const ViewActions& actions, const InputLookup& inputs) {
  return new SettingsBody(actions, inputs);
}

}  // namespace orvo::window
