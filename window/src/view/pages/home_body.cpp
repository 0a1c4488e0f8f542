/*
 * Shows the home page's patch notes panel: a heading, the patch notes list, and a muted
 * placeholder line. Each refresh hands the launcher's version list to the list and shows the
 * placeholder only while no list is known, with its text from patch_notes_placeholder.
 */
#include "page_parts.h"

#include <QVBoxLayout>

#include "orvo/window/core/launcher.h"
#include "orvo/window/elements/elements.h"
#include "orvo/window/elements/patch_notes.h"
#include "orvo/window/kit/parts.h"
#include "orvo/window/model/view_model.h"

namespace orvo::window {

using namespace page_parts;

namespace {

class HomeBody final : public PagePiece {
 public:
  HomeBody() {
    style_as_panel(*this);
    setMinimumSize(0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QVBoxLayout* column = column_of(*this);
    column->addWidget(heading(QStringLiteral("PATCH NOTES"), this));
    notes_ = new PatchNotesList(this);
    column->addWidget(notes_, 1);
    placeholder_ = text(QString(), 13, Tone::Muted, this);
    set_part(placeholder_, part::patch_notes_placeholder);
    column->addWidget(placeholder_);
  }

  void update_from(const Launcher& launcher) override {
    const LauncherState& state = launcher.state();
    // The version list is passed as it stands, whether present or not.
    notes_->show(state.versions);
    set_shown(placeholder_, !state.versions);
    // The text is set on every refresh, even while the placeholder is hidden.
    placeholder_->set_text(q(patch_notes_placeholder(state)));
  }

 private:
  PatchNotesList* notes_;
  WrapLabel* placeholder_;
};

}  // namespace

PagePiece* page_parts::new_home_body() { return new HomeBody(); }

}  // namespace orvo::window
