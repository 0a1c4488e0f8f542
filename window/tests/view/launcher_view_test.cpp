// The frame: layers, title bar, shells, page switches, Tab and the inputs'
// way back to their holder.

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include "orvo/window/core/element_ids.h"
#include "orvo/window/elements/elements.h"
#include "orvo/window/elements/status_row.h"
#include "orvo/window/frame/realm_column.h"
#include "orvo/window/frame/signed_in_shell.h"
#include "orvo/window/frame/status_column.h"
#include "orvo/window/kit/parts.h"
#include "view_fixture.h"

namespace orvo::window::testing {
namespace {

using window::LauncherPage;
using window::PagePiece;

// A form that takes one input from the holder while it lives.
class InputForm : public PagePiece {
 public:
  explicit InputForm(QLineEdit* input) {
    setProperty("part", QStringLiteral("input-form"));
    auto* column = new QVBoxLayout(this);
    input->setParent(this);
    column->addWidget(input);
    input->show();
  }
  void update_from(const window::Launcher&) override {}
};

// The notice stand-in: a dimmed frame over everything.
class DimmedNotice : public PagePiece {
 public:
  // The part set to the notice element id makes the view place this piece as its notice; painting
  // black at alpha 200 over its whole rect dims whatever lies beneath.
  DimmedNotice() { window::set_part(this, window::element_id::notice); }
  void update_from(const window::Launcher&) override {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 200));
  }
};

class LauncherViewTest : public ViewTest {
 protected:
  window::PageFactories with_inputs() {
    window::PageFactories factories = window::stand_in_factories();
    factories.form = [this](LauncherPage page) -> PagePiece* {
      const int index = page == LauncherPage::SignIn ? 0 : page == LauncherPage::SignUp ? 2 : 6;
      return new InputForm(inputs[static_cast<std::size_t>(index)]);
    };
    factories.notice = [] { return new DimmedNotice(); };
    return factories;
  }
  void go(LauncherPage page) {
    state().page = page;
    draw();
  }
  // A missing widget records a non-fatal failure naming the id and returns nullptr, so callers
  // must cope with null.
  QWidget* widget(const char* id) {
    QWidget* w = find_visible(view.get(), id);
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  // Gives the widget's centre in view coordinates; for a missing widget it gives QPoint() after
  // the failure from widget().
  QPoint centre(const char* id) {
    QWidget* w = widget(id);
    return w ? w->mapTo(view.get(), w->rect().center()) : QPoint();
  }
};

TEST_F(LauncherViewTest, TheFormShellOnSignIn) {
  make_view();
  draw();
  // The snapshot prints parts by name, images with their asset and fit, and dots with their
  // colour. Widgets with no part, id or text are left out, while their children are kept.
  EXPECT_EQ(describe(view.get()),
            "QWidget#launcher\n"
            "  page-host\n"
            "    form-shell\n"
            "      glow\n"
            "      image [character contain]\n"
            "      scroll#form-column\n"
            "        QWidget#qt_scrollarea_viewport\n"
            "          scroll-content\n"
            "            image [wordmark contain]\n"
            "            system-status#system-status\n"
            "              dot [dot #534a38]\n"
            "              status-label \"Login\" default 400 12px muted\n"
            "              dot [dot #534a38]\n"
            "              status-label \"Realm manager\" default 400 12px muted\n"
            "            panel\n"
            "  outline\n"
            "  title-bar\n"
            "    drag#drag\n"
            "    title-button#minimize\n"
            "    title-button#close \"\u00D7\" default 400 16px parchment_dim\n");
  EXPECT_TRUE(sound_widgets(view.get()));
  shot(view.get(), "sign-in");
  QWidget* column = widget(element_id::form_column);
  // The form column sits at x 554, is 390 px wide and spans the full 660 px height, ending at 944
  // in the 1000 px wide view.
  EXPECT_EQ(column->geometry(), QRect(554, 0, 390, 660));
  // The glow spans the full width and covers the bottom 240 px: 420 + 240 = 660.
  EXPECT_EQ(with_part(view.get(), window::part::glow).at(0)->geometry(), QRect(0, 420, 1000, 240));
  QWidget* character = with_part(view.get(), window::part::image).at(0);
  // The character image is 686 px wide from the left edge, so it reaches under the form column,
  // which starts at 554.
  EXPECT_EQ(character->geometry(), QRect(0, 0, 686, 660));

  // Black where nothing is drawn, the glow warm at the bottom, the outline.
  EXPECT_TRUE(near(pixel(view.get(), {970, 300}), QColor("#000000")));
  const QColor glow = pixel(view.get(), {970, 655});
  EXPECT_GT(glow.red(), glow.blue());
  // The two corners and two edge midpoints must all show the outline colour, drawn over everything
  // else.
  for (QPoint p : {QPoint(0, 0), QPoint(999, 659), QPoint(500, 0), QPoint(0, 330)})
    EXPECT_TRUE(near(pixel(view.get(), p), QColor("#534a38"))) << p.x() << "," << p.y();
}

TEST_F(LauncherViewTest, OnAGridTheLayersNeverTakeThePointer) {
  make_view();
  draw();
  // layers_on_grid returns the layers found taking the pointer at points on the grid, so an empty
  // list is the pass.
  EXPECT_EQ(layers_on_grid(view.get(), 37), std::vector<std::string>{});
}

TEST_F(LauncherViewTest, FormPagesChangeOnlyTheFormAndTheWordmark) {
  make_view();
  draw();
  // The shell must stay the same object across form page switches while its form piece is replaced
  // each time.
  window::StatusColumn* shell = view->form_shell();
  const struct {
    LauncherPage page;
    QSize wordmark;
  } cases[] = {{LauncherPage::TwoFactorSignIn, {213, 92}},
               {LauncherPage::SignUp, {139, 60}},
               {LauncherPage::Reset, {139, 60}},
               {LauncherPage::SignIn, {204, 88}}};
  for (const auto& c : cases) {
    PagePiece* before = shell->form();
    go(c.page);
    EXPECT_EQ(view->form_shell(), shell);
    EXPECT_NE(shell->form(), before);
    auto pictures = with_part(shell, window::part::image);
    // The shell holds exactly two images, the character and the wordmark in that order, so index 1
    // is the wordmark, whose size changes per page.
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[1]->size(), c.wordmark);
    EXPECT_TRUE(sound_widgets(view.get()));
    shot(view.get(), "form-" + std::to_string(static_cast<int>(c.page)));
  }
}

TEST_F(LauncherViewTest, TheHeaderOnHomeAndSettingsWithTheSavedAccount) {
  make_view();
  // The describe line shows the account string unchanged, markup and ampersand included.
  state().settings.account = "<b>ada</b> & co";
  go(LauncherPage::Home);
  EXPECT_EQ(describe(with_part(view.get(), window::part::header).at(0)),
            "header\n"
            "  image [wordmark contain]\n"
            "  header-account#header-account \"<b>ada</b> & co\" default 400 14px parchment_dim\n"
            "  link#sign-out \"Sign out\" default 400 13px gold\n"
            "  action#settings \"Settings\" Cinzel 700 12px parchment_dim\n");
  EXPECT_TRUE(sound_widgets(view.get()));
  shot(view.get(), "home");
  // The realm column and the home body are kept to check that Settings hides the same column but
  // replaces the body, and that Home shows that column again.
  window::RealmColumn* realms = view->signed_in_shell()->realm_column();
  PagePiece* home_body = view->signed_in_shell()->body();

  // An empty saved account gives an empty header-account text rather than removing the row.
  state().settings.account = "";
  go(LauncherPage::SettingsPage);
  EXPECT_EQ(describe(with_part(view.get(), window::part::header).at(0)),
            "header\n"
            "  image [wordmark contain]\n"
            "  header-account#header-account \"\" default 400 14px parchment_dim\n"
            "  link#sign-out \"Sign out\" default 400 13px gold\n"
            "  action#home \"Back\" Cinzel 700 12px parchment_dim\n");
  EXPECT_EQ(view->signed_in_shell()->realm_column(), realms);
  EXPECT_FALSE(realms->isVisible());
  EXPECT_NE(view->signed_in_shell()->body(), home_body);
  EXPECT_TRUE(sound_widgets(view.get()));
  shot(view.get(), "settings");
  go(LauncherPage::Home);
  EXPECT_TRUE(realms->isVisible());
}

TEST_F(LauncherViewTest, HeaderAndTitleButtonsOverTheBackdrop) {
  make_view();
  go(LauncherPage::Home);
  // Inside a title button: black at 160 over what is beside it.
  QWidget* minimize = widget(element_id::minimize);
  // inside lies 4 px into the button, and beside lies 3 px left of it, outside the button. The
  // inside pixel must equal black at alpha 160 blended over the beside pixel.
  const QPoint inside = minimize->mapTo(view.get(), QPoint(4, 4));
  const QPoint beside = minimize->mapTo(view.get(), QPoint(-3, 4));
  EXPECT_TRUE(near(pixel(view.get(), inside), blend(QColor(0, 0, 0), pixel(view.get(), beside), 160)));
  // The header: black at 176 over the backdrop.
  QWidget* header = with_part(view.get(), window::part::header).at(0);
  const QPoint in_header(400, 60);
  const QColor with_header = pixel(view.get(), in_header);
  // The header is hidden to sample the backdrop beneath the same point, then shown and settled
  // again so the outline checks below see the full window.
  header->hide();
  const QColor backdrop = pixel(view.get(), in_header);
  header->show();
  settle();
  EXPECT_TRUE(near(with_header, blend(QColor(0, 0, 0), backdrop, 176)));
  for (QPoint p : {QPoint(0, 0), QPoint(999, 659), QPoint(500, 0), QPoint(0, 330)})
    EXPECT_TRUE(near(pixel(view.get(), p), QColor("#534a38"))) << p.x() << "," << p.y();
}

TEST_F(LauncherViewTest, ClicksThroughTheWindowReachTheControls) {
  make_view();
  draw();
  // Both title buttons are clicked on the sign-in page first. On Home the realm list error makes
  // the retry control appear, and every click shows up once in clicks, in order.
  click_at(view.get(), centre(element_id::minimize));
  click_at(view.get(), centre(element_id::close));
  go(LauncherPage::Home);
  state().realm_list_error = "Unreachable.";
  draw();
  for (const char* id :
       {element_id::minimize, element_id::close, element_id::settings, element_id::sign_out, element_id::realms_retry})
    click_at(view.get(), centre(id));
  go(LauncherPage::SettingsPage);
  click_at(view.get(), centre(element_id::home));
  EXPECT_EQ(clicks, (std::vector<std::string>{element_id::minimize, element_id::close, element_id::minimize,
                                              element_id::close, element_id::settings, element_id::sign_out,
                                              element_id::realms_retry, element_id::home}));
}

TEST_F(LauncherViewTest, TheNoticeLayerTakesThePageClicksButNotTheTitleBars) {
  make_view(with_inputs());
  go(LauncherPage::Home);
  // A single card with id 7 is shown so that realm_card(7) exists; its centre is taken before the
  // notice covers it.
  view->signed_in_shell()->realm_column()->show_cards({{"Aurora", {}, 7, proto::ListingStatus::Online, true}});
  settle();
  const QPoint card = centre(element_id::realm_card(7).c_str());
  state().notice = window::KickNotice{};
  draw();
  EXPECT_TRUE(view->notice_layer()->isVisible());
  // With the notice up, clicks on the card and on sign-out reach nothing: clicks and realm_clicks
  // stay empty.
  click_at(view.get(), card);
  click_at(view.get(), centre(element_id::sign_out));
  EXPECT_TRUE(clicks.empty());
  EXPECT_TRUE(realm_clicks.empty());
  // The title bar stays above the notice layer: childAt at the close button's centre returns the
  // button itself, and both title buttons still record clicks.
  EXPECT_EQ(view->childAt(centre(element_id::close)), widget(element_id::close));
  click_at(view.get(), centre(element_id::minimize));
  click_at(view.get(), centre(element_id::close));
  EXPECT_EQ(clicks, (std::vector<std::string>{element_id::minimize, element_id::close}));
  for (QPoint p : {QPoint(0, 0), QPoint(999, 659), QPoint(500, 0), QPoint(0, 330)})
    EXPECT_TRUE(near(pixel(view.get(), p), QColor("#534a38"))) << p.x() << "," << p.y();
  shot(view.get(), "notice");
  state().notice.reset();
  draw();
  EXPECT_FALSE(view->notice_layer()->isVisible());
}

TEST_F(LauncherViewTest, DragMovesTheWindowWhenTheSystemMoveIsNotThere) {
  make_view();
  draw();
  const QPoint start = view->pos();
  const QPoint grab = centre(element_id::drag);
  // Mouse events go to the native window with view-local positions. Pressing on the drag area and
  // moving by (40,30) must move the window by the same offset, and releasing it records no click.
  QTest::mousePress(view->windowHandle(), Qt::LeftButton, {}, grab);
  QTest::mouseMove(view->windowHandle(), grab + QPoint(40, 30));
  settle();
  EXPECT_EQ(view->pos(), start + QPoint(40, 30));
  QTest::mouseRelease(view->windowHandle(), Qt::LeftButton, {}, grab + QPoint(40, 30));
  settle();
  EXPECT_TRUE(clicks.empty());
}

TEST_F(LauncherViewTest, TabAndShiftTabGoToTheLaunchersOrder) {
  make_view(with_inputs());
  draw();
  QLineEdit* input = inputs[0];
  ASSERT_TRUE(input->isVisible());
  view->activateWindow();
  input->setFocus();
  settle();
  ASSERT_TRUE(input->hasFocus());
  // The input still has focus after Tab and Shift+Tab. focus_calls gets one entry per key, false
  // for Tab and true for Shift+Tab, whether focus was in the input or on the view.
  QTest::keyClick(input, Qt::Key_Tab);
  QTest::keyClick(input, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(input->hasFocus());
  input->clearFocus();
  QTest::keyClick(view.get(), Qt::Key_Tab);
  EXPECT_EQ(focus_calls, (std::vector<bool>{false, true, false}));
}

TEST_F(LauncherViewTest, InputsComeBackToTheHolderAndSurviveEveryPageSwitch) {
  make_view(with_inputs());
  // A QPointer turns null once its input is deleted, so each page switch checks that no input was
  // destroyed and that its typed text survived.
  std::vector<QPointer<QLineEdit>> kept;
  for (QLineEdit* input : inputs) {
    input->setText("typed " + input->objectName());
    kept.emplace_back(input);
  }
  for (LauncherPage page : {LauncherPage::SignUp, LauncherPage::SignIn, LauncherPage::SignUp, LauncherPage::Reset,
                            LauncherPage::Home, LauncherPage::SignIn}) {
    go(page);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      ASSERT_FALSE(kept[i].isNull()) << i;
      EXPECT_EQ(kept[i]->text(), "typed input-" + QString::number(i));
    }
    if (page == LauncherPage::Home) {
      // Home has no form, so every input must be parented to the holder.
      for (QLineEdit* input : inputs) EXPECT_EQ(input->parentWidget(), holder.get());
    }
  }
  // Back on SignIn, input 0 sits in the form and is visible, while SignUp's input 2 has returned
  // to the holder and is not visible.
  EXPECT_TRUE(inputs[0]->isVisible());
  EXPECT_FALSE(inputs[2]->isVisible());
  EXPECT_EQ(inputs[2]->parentWidget(), holder.get());
}

// The status tip of a dot near the window's right edge opens left of the
// pointer, inside the window, with its long texts wrapped whole. The window
// ends 100 px short of the screen's right edge, so a tip kept on the screen
// alone could still leave the window.
TEST_F(LauncherViewTest, TheStatusTipStaysInsideTheWindow) {
  make_view();
  const QRect screen = view->screen()->availableGeometry();
  // Places the window so that its right edge lies 100 px left of the available screen's right
  // edge: x = right + 1 - 100 - width.
  view->move(screen.right() + 1 - 100 - view->width(), screen.top());
  settle();
  // Long texts force the tip's lines to wrap.
  state().login_status = {"The realm's settings could not be read. The next check comes in 15 seconds.",
                          window::ServiceLevel::Degraded};
  state().realm_manager_status = {"Up: 1 of 2 realms open, answering in 40 ms.", window::ServiceLevel::Up};
  draw();
  auto* row = widget(element_id::system_status);
  ASSERT_NE(row, nullptr);
  const std::vector<QWidget*> dots = with_part(row, window::part::dot);
  ASSERT_EQ(dots.size(), 2u);
  // A ToolTip help event at the second dot's centre, with its global position, is sent straight to
  // the row, just as a hover would trigger it.
  const QPoint at = dots[1]->mapTo(row, dots[1]->rect().center());
  QHelpEvent help(QEvent::ToolTip, at, row->mapToGlobal(at));
  QApplication::sendEvent(row, &help);
  settle();

  // The cast relies on the system-status element being a StatusRow.
  auto* status_row = static_cast<window::StatusRow*>(row);
  QWidget* popup = status_row->popup();
  ASSERT_NE(popup, nullptr);
  const QRect in_window(view->mapToGlobal(QPoint(0, 0)), view->size());
  // The whole popup frame must lie inside the window, and its right edge must lie left of the
  // pointer's x.
  EXPECT_TRUE(in_window.contains(popup->frameGeometry()))
      << "tip at " << popup->x() << "," << popup->y() << " " << popup->width() << "x" << popup->height();
  EXPECT_LT(popup->geometry().right(), help.globalPos().x());
  for (QWidget* text : with_part(popup, window::part::tip_text)) {
    // Each tip text is at least as tall as its wrapped lines need and lies fully inside the popup,
    // so no wrapped line is cut off.
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    EXPECT_TRUE(QRect(QPoint(0, 0), popup->size()).contains(QRect(text->mapTo(popup, QPoint(0, 0)), text->size())));
  }
  shot(popup, "status-tip-right-edge");
}

TEST_F(LauncherViewTest, ADrawOfTheSameStateMakesNoWidget) {
  make_view();
  go(LauncherPage::Home);
  state().busy = window::BusyState::Installing;
  draw();
  settle();
  // The child list, with the same pointers in the same order, must be identical after ten redraws
  // of an unchanged state, both on Home while installing and on the sign-in form.
  const auto before = view->findChildren<QWidget*>();
  for (int i = 0; i < 10; ++i) draw();
  EXPECT_EQ(view->findChildren<QWidget*>(), before);
  go(LauncherPage::SignIn);
  const auto form = view->findChildren<QWidget*>();
  for (int i = 0; i < 10; ++i) draw();
  EXPECT_EQ(view->findChildren<QWidget*>(), form);
}

}  // namespace
}  // namespace orvo::window::testing
