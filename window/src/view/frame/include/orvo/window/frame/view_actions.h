#pragma once
// The seams between the view's frame and what goes into it: the two calls
// every control makes, the pieces the pages put into the shells, and the
// factories that make them.

#include <QFrame>

#include <cstdint>
#include <functional>
#include <string_view>

#include "orvo/window/core/state.h"

namespace orvo::window {

class Launcher;

// Bound to the Launcher's click, focus_next_input and click_realm in
// production; tests record them. Every control calls `click` with its
// element id (element_ids.h), a realm card `click_realm` with its realm.
struct ViewActions {
  std::function<void(std::string_view element_id)> click;
  std::function<void(bool backwards)> focus_next_input;
  std::function<void(std::int32_t realm)> click_realm;
};

// One part of a page the frame holds: made on a page change, brought up to
// date on every draw.
class PagePiece : public QFrame {
 public:
  using QFrame::QFrame;
  virtual void update_from(const Launcher& launcher) = 0;
};

// Each returns a new piece (owned by the caller) or nullptr for none; an
// empty function is none too.
struct PageFactories {
  std::function<PagePiece*(LauncherPage)> form;  // the four form pages
  std::function<PagePiece*(LauncherPage)> body;  // Home and SettingsPage
  std::function<PagePiece*()> footer;
  std::function<PagePiece*()> notice;
};

// Until the pages land: an empty panel for every form and body, no footer,
// no notice.
PageFactories stand_in_factories();

}  // namespace orvo::window
