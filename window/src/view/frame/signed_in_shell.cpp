/*
 * Builds the signed-in window: a backdrop image under a column made of a 96-pixel header, a body
 * row and an optional footer. The header holds the wordmark, the account name, one swappable
 * header button and the sign-out link. The body row holds the current page piece beside the realm
 * column. set_page swaps the page piece and the header button. It keeps a replaced Home piece
 * hidden for reuse and hands any other replaced piece back to the caller. update_from passes
 * launcher state down to the visible parts.
 */
#include "orvo/window/frame/signed_in_shell.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "orvo/window/core/element_ids.h"
#include "orvo/window/core/launcher.h"
#include "orvo/window/elements/elements.h"
#include "orvo/window/frame/realm_column.h"
#include "orvo/window/kit/images.h"
#include "orvo/window/kit/parts.h"

namespace orvo::window {

namespace {

// The lambda copies actions.click, so later changes to `actions` do not reach it, and a click with
// no function set does nothing. The id pointer is kept as is, so it must outlive the button.
void click_on(QPushButton* button, const ViewActions& actions, const char* id) {
  QObject::connect(button, &QPushButton::clicked, button, [click = actions.click, id] {
    if (click) click(id);
  });
}

}  // namespace

SignedInShell::SignedInShell(const EmbeddedImages& images, ViewActions actions, PagePiece* footer, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), footer_(footer) {
  set_part(this, part::signed_in_shell);
  backdrop_ = new ImageBox(QStringLiteral("backdrop"), images.backdrop, ImageBox::Fit::Cover, this);
  // Created before main_, so it stacks beneath it, and it lets every mouse event through.
  backdrop_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // main_ is in no layout; resizeEvent alone gives it its geometry.
  main_ = new QWidget(this);
  auto* column = new QVBoxLayout(main_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QFrame(main_);
  set_part(header, part::header);
  header->setFixedHeight(96);
  header_row_ = new QHBoxLayout(header);
  header_row_->setContentsMargins(18, 22, 24, 0);
  header_row_->setSpacing(16);
  auto* wordmark = new ImageBox(QStringLiteral("wordmark"), images.wordmark, ImageBox::Fit::Contain, header);
  wordmark->setFixedSize(153, 66);
  header_row_->addWidget(wordmark, 0, Qt::AlignVCenter);
  // The stretch pushes the account, the header button and the sign-out link to the right edge.
  header_row_->addStretch(1);
  account_ = new ElidedLabel(header);
  set_id_and_part(account_, element_id::header_account);
  account_->setFont(app_font(14));
  account_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  account_->setMaximumWidth(320);
  header_row_->addWidget(account_, 0, Qt::AlignVCenter);
  QPushButton* sign_out = text_link(element_id::sign_out, "Sign out", header);
  click_on(sign_out, actions_, element_id::sign_out);
  header_row_->addWidget(sign_out, 0, Qt::AlignVCenter);
  column->addWidget(header);

  auto* body = new QWidget(main_);
  body->setMinimumHeight(0);
  body_row_ = new QHBoxLayout(body);
  body_row_->setContentsMargins(24, 24, 24, 24);
  body_row_->setSpacing(18);
  realm_column_ = new RealmColumn(images, actions_, body);
  body_row_->addWidget(realm_column_);
  column->addWidget(body, 1);
  // A null footer simply leaves the column without one.
  if (footer_) column->addWidget(footer_);
}

// Returns the replaced page piece for the caller to dispose of, or null. For example, Home to
// Settings hides the Home piece in kept_home_ and returns null; Settings back to Home reuses that
// piece without calling make and returns the Settings piece.
PagePiece* SignedInShell::set_page(LauncherPage page, const std::function<PagePiece*(LauncherPage)>& make) {
  const bool home = page == LauncherPage::Home;
  // The old button is hidden and removed at once but freed by deleteLater, so a call running
  // inside its own clicked signal does not destroy it mid-emission.
  if (header_button_) {
    header_row_->removeWidget(header_button_);
    header_button_->hide();
    header_button_->deleteLater();
  }
  // Home shows Settings; every other page shows Back, which clicks as element_id::home.
  const char* id = home ? element_id::settings : element_id::home;
  header_button_ = action_button(id, home ? "Settings" : "Back", true, 32, 12, main_);
  click_on(header_button_, actions_, id);
  // After the account, before the sign-out link.
  header_row_->insertWidget(header_row_->count() - 1, header_button_, 0, Qt::AlignVCenter);

  PagePiece* before = body_;
  if (before) {
    body_row_->removeWidget(before);
    if (body_page_ == LauncherPage::Home) {
      before->hide();
      kept_home_ = before;
      before = nullptr;
    }
  }
  // The realm column first: showing the body lays the row out at once, and
  // laid out without the column, Home's patch notes would be wider and
  // shorter for a moment, so that the place they were scrolled to is lost.
  realm_column_->setVisible(home);
  // Home reuses the kept piece when there is one and empties kept_home_; otherwise make builds the
  // piece, and a null make leaves no body.
  body_ = home && kept_home_ ? std::exchange(kept_home_, nullptr) : (make ? make(page) : nullptr);
  body_page_ = page;
  if (body_) {
    body_->setParent(body_row_->parentWidget());
    // A zero minimum keeps the piece's own minimum from forcing the body row larger.
    body_->setMinimumSize(0, 0);
    // Index 0 places it left of the realm column; stretch 1 gives it the spare width.
    body_row_->insertWidget(0, body_, 1);
    body_->show();
  }
  return before;
}

void SignedInShell::update_from(const Launcher& launcher) {
  const LauncherState& state = launcher.state();
  account_->set_full_text(qtext(state.settings.account));
  if (body_) body_->update_from(launcher);
  // Uses the launcher's page, not body_page_, to decide whether the realm column is refreshed.
  if (state.page == LauncherPage::Home) realm_column_->update_from(launcher);
  if (footer_) footer_->update_from(launcher);
}

// Both layers cover the whole widget; neither is in a layout.
void SignedInShell::resizeEvent(QResizeEvent*) {
  backdrop_->setGeometry(rect());
  main_->setGeometry(rect());
}

}  // namespace orvo::window
