/*
 * Page factories whose first two entries each build a new empty panel, at least 120 high, for any
 * page, and whose last two entries are left empty.
 */
#include "orvo/window/frame/view_actions.h"

#include "orvo/window/elements/elements.h"

namespace orvo::window {

namespace {

class EmptyPanel : public PagePiece {
 public:
  EmptyPanel() {
    style_as_panel(*this);
    setMinimumSize(0, 120);
  }
  void update_from(const Launcher&) override {}
};

}  // namespace

PageFactories stand_in_factories() {
  return {[](LauncherPage) -> PagePiece* { return new EmptyPanel(); },
          [](LauncherPage) -> PagePiece* { return new EmptyPanel(); },
          {},
          {}};
}

}  // namespace orvo::window
