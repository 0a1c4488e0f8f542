/*
 * Hands the frame its page factories; each lambda keeps its own copies of the actions and the
 * input lookup, so pieces can be made long after this returns.
 */
#include "orvo/window/pages/pages.h"

#include "page_parts.h"

namespace orvo::window {

using namespace page_parts;

PageFactories launcher_pages(const ViewActions& actions, const InputLookup& inputs) {
  PageFactories factories;
  factories.footer = [actions]() -> PagePiece* { return new_footer(actions); };
  // Only Home and SettingsPage have a body; any other page gets null.
  factories.body = [actions, inputs](LauncherPage page) -> PagePiece* {
    if (page == LauncherPage::Home) return new_home_body();
    if (page == LauncherPage::SettingsPage) return new_settings_body(actions, inputs);
    return nullptr;
  };
  factories.form = [actions, inputs](LauncherPage page) -> PagePiece* { return new_form(page, actions, inputs); };
  factories.notice = [actions]() -> PagePiece* { return new_kick_notice(actions); };
  return factories;
}

}  // namespace orvo::window
