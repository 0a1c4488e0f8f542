// The realm column on Home: cards, sections, placeholders, clicks through
// the window handle, hover and reuse.

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QWindow>

#include <cmath>

#include "orvo/window/core/element_ids.h"
#include "orvo/window/elements/elements.h"
#include "orvo/window/frame/realm_column.h"
#include "orvo/window/frame/signed_in_shell.h"
#include "orvo/window/kit/parts.h"
#include "orvo/window/qt_text/qt_text.h"
#include "orvo/window/texts/texts.h"
#include "view_fixture.h"

namespace orvo::window::testing {
namespace {

using proto::ListingStatus;
using window::RealmCard;

// Each test draws Home and then keeps a pointer to the shell's realm column, feeding it cards
// either directly or through the state's realm rows.
class RealmColumnTest : public ViewTest {
 protected:
  void SetUp() override {
    make_view();
    state().page = window::LauncherPage::Home;
    draw();
    column = view->signed_in_shell()->realm_column();
  }
  // This path skips the state: the cards go straight to the column, then events settle.
  void show(const std::vector<RealmCard>& cards) {
    column->show_cards(cards);
    settle();
  }
  // Points are mapped into the view, so clicks go through the window handle and pixels are read
  // from the whole drawn view.
  QPoint at(QWidget* widget, QPoint point) const { return widget->mapTo(view.get(), point); }
  QColor pixel_in(QWidget* widget, QPoint point) { return pixel(view.get(), at(widget, point)); }

  window::RealmColumn* column = nullptr;
};

// There is one card of each status, and only Aurora is selected. The id -2 checks that a negative
// id makes the object name realm--2.
std::vector<RealmCard> four_cards() {
  return {{"Aurora", {}, 7, ListingStatus::Online, true},
          {"Brine", {}, -2, ListingStatus::Full, false},
          {"Cinder", {}, 3, ListingStatus::Offline, false},
          {"Dusk", {}, 4, ListingStatus::Maintenance, false}};
}

// This mixes two colours channel by channel, rounded. At t 0.5 the reds 0x2c (44) and 0x17 (23)
// give 33.5, which rounds to 34.
QColor mix(QColor top, QColor bottom, double t) {
  auto m = [&](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
  return QColor(m(top.red(), bottom.red()), m(top.green(), bottom.green()), m(top.blue(), bottom.blue()));
}

::testing::AssertionResult roughly(QColor actual, QColor expected) {
  // A tolerance of 5 per channel, for gradient samples whose exact row position may shift by a
  // fraction.
  if (std::abs(actual.red() - expected.red()) <= 5 && std::abs(actual.green() - expected.green()) <= 5 &&
      std::abs(actual.blue() - expected.blue()) <= 5)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual.name().toStdString() << " is not about "
                                       << expected.name().toStdString();
}

TEST_F(RealmColumnTest, FourCardsByStatusOneSelected) {
  show(four_cards());
  EXPECT_EQ(describe(column),
            "panel#realm-column\n"
            "  heading \"REALMS\" Cinzel 700 14px gold_dim\n"
            "  scroll#realms\n"
            "    QWidget#qt_scrollarea_viewport\n"
            "      scroll-content\n"
            "        realm-card#realm-7\n"
            "          dot [dot #86b36a]\n"
            "          realm-name \"\u2068Aurora\u2069\" Cinzel 700 15px bright\n"
            "        realm-card#realm--2\n"
            "          dot [dot #ebaa4c]\n"
            "          realm-name \"\u2068Brine\u2069\" Cinzel 700 15px parchment_dim\n"
            "          realm-status \"Full\" default 400 12px gold\n"
            "        realm-card#realm-3\n"
            "          dot [dot #6e645a]\n"
            "          realm-name \"\u2068Cinder\u2069\" Cinzel 700 15px muted\n"
            "          realm-status \"Offline\" default 400 12px offline\n"
            "        realm-card#realm-4\n"
            "          dot [dot #ae4b13]\n"
            "          realm-name \"\u2068Dusk\u2069\" Cinzel 700 15px muted\n"
            "          realm-status \"Maintenance\" default 400 12px burnt_orange\n"
            "  fade\n");
  EXPECT_TRUE(sound_widgets(view.get()));
  shot(view.get(), "realm-cards");

  // The selected card's 2 px edge, the others' 1 px.
  auto cards = column->cards();
  // The edge is sampled halfway down each card's left side.
  const int middle = cards[0]->height() / 2;
  EXPECT_TRUE(near(pixel_in(cards[0], {0, middle}), QColor("#d6aa52")));
  // A selected card's edge covers both the first and second columns. An unselected card's covers
  // only the first.
  EXPECT_TRUE(near(pixel_in(cards[0], {1, middle}), QColor("#d6aa52")));
  EXPECT_TRUE(near(pixel_in(cards[1], {0, middle}), QColor("#6a5636")));
  EXPECT_FALSE(near(pixel_in(cards[1], {1, middle}), QColor("#6a5636")));
  EXPECT_EQ(cards[0]->cursor().shape(), Qt::PointingHandCursor);
  // The wider edge lies inside the same box: no card moves on a selection.
  for (auto* card : cards) EXPECT_EQ(card->height(), cards[1]->height());
}

TEST_F(RealmColumnTest, HoverMovesAnUnselectedCardToTheHoverGradientNeverASelectedOne) {
  show(four_cards());
  auto cards = column->cards();
  const int h = cards[1]->height();
  const QPoint probe(cards[1]->width() / 2, h / 2);
  const int probe_row = h / 2;
  // This is the gradient position at the centre of the probed pixel row. With a height of 60, row
  // 30 gives t = 30.5 / 60, about 0.508.
  const double t = (probe_row + 0.5) / h;
  EXPECT_TRUE(roughly(pixel_in(cards[1], probe), mix(QColor("#2c241a"), QColor("#17120c"), t)));
  hover(view.get(), at(cards[1], probe));
  // Hovering moves the unselected card to the lighter hover gradient and a brighter edge.
  EXPECT_TRUE(roughly(pixel_in(cards[1], probe), mix(QColor("#3d3122"), QColor("#211910"), t)));
  EXPECT_TRUE(near(pixel_in(cards[1], {0, h / 2}), QColor("#b08a50")));
  shot(view.get(), "realm-card-hovered");

  // A selected card looks the same under the pointer as before.
  const QColor selected_before = pixel_in(cards[0], probe);
  hover(view.get(), at(cards[0], probe));
  EXPECT_EQ(pixel_in(cards[0], probe), selected_before);
  EXPECT_TRUE(near(pixel_in(cards[0], {0, h / 2}), QColor("#d6aa52")));
  // The pointer leaves, so the hover state does not carry over.
  leave(view.get());
}

TEST_F(RealmColumnTest, ACardClickedThroughTheWindowNamesItsRealm) {
  show(four_cards());
  auto cards = column->cards();
  click_at(view.get(), at(cards[0], cards[0]->rect().center()));
  click_at(view.get(), at(cards[1], cards[1]->rect().center()));
  // A right click is no pick.
  QTest::mouseClick(view->windowHandle(), Qt::RightButton, {}, at(cards[2], cards[2]->rect().center()));
  settle();
  // Only the two left clicks count, in order, as realm picks. No element click is recorded.
  EXPECT_EQ(realm_clicks, (std::vector<std::int32_t>{7, -2}));
  EXPECT_TRUE(clicks.empty());
}

TEST_F(RealmColumnTest, ARepeatedIdIsNamedAndSelectedOnlyOnItsFirstCard) {
  // Both cards claim id 5 and selection.
  show({{"First", {}, 5, ListingStatus::Online, true}, {"Again", {}, 5, ListingStatus::Online, true}});
  EXPECT_EQ(describe(column->list()),
            "scroll#realms\n"
            "  QWidget#qt_scrollarea_viewport\n"
            "    scroll-content\n"
            "      realm-card#realm-5\n"
            "        dot [dot #86b36a]\n"
            "        realm-name \"\u2068First\u2069\" Cinzel 700 15px bright\n"
            "      realm-card\n"
            "        dot [dot #86b36a]\n"
            "        realm-name \"\u2068Again\u2069\" Cinzel 700 15px parchment_dim\n");
  EXPECT_TRUE(sound_widgets(view.get()));
  auto cards = column->cards();
  // The second card gets no object name and no selection (its name shows in the unselected
  // colour), yet it keeps the card's hover style.
  EXPECT_EQ(cards[1]->property("hover").toString(), "realm-card");
  // Clicking the nameless card still reports id 5.
  click_at(view.get(), at(cards[1], cards[1]->rect().center()));
  EXPECT_EQ(realm_clicks, (std::vector<std::int32_t>{5}));
}

TEST_F(RealmColumnTest, CardsAreReusedByPositionAndTheTailGoes) {
  show(four_cards());
  const auto before = column->cards();
  // Two new cards reuse the first two widgets by position, and the other two are removed.
  show({{"Zeta", {}, 9, ListingStatus::Full, false}, {"Eta", {}, 8, ListingStatus::Online, true}});
  const auto after = column->cards();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  // The reused widgets take the new ids, names and selection.
  EXPECT_EQ(after[0]->objectName(), qtext(element_id::realm_card(9)));
  EXPECT_FALSE(visible(view.get(), qtext(element_id::realm_card(3))));
  EXPECT_TRUE(visible(view.get(), qtext(element_id::realm_card(8))));
  EXPECT_TRUE(after[1]->property("selected").toBool());
  EXPECT_FALSE(after[0]->property("selected").toBool());
}

// The name is cut before it is measured, then elided inside its isolates:
// the closing one stays after the "…".
TEST_F(RealmColumnTest, ALongNameEndsInAnEllipsisInsideTheCard) {
  // The length is tried at 200 and at 2,000,000, to cover a name that only elides and one that is
  // also cut.
  for (const std::size_t length : {std::size_t{200}, std::size_t{2'000'000}}) {
    SCOPED_TRACE(length);
    show({{std::string(length, 'W'), {}, 1, ListingStatus::Full, false}});
    auto* card = column->cards()[0];
    auto named = with_part(card, window::part::realm_name);
    ASSERT_EQ(named.size(), 1u);
    auto* name = static_cast<window::ElidedLabel*>(named[0]);
    // U+2068 opens the isolate. The text must end with the ellipsis followed by U+2069.
    EXPECT_TRUE(name->text().startsWith(QChar(0x2068))) << name->text().toStdString();
    EXPECT_TRUE(name->text().endsWith(QStringLiteral("\u2026\u2069"))) << name->text().toStdString();
    // Whatever the input length, the full text is the cut name plus the two isolate characters.
    EXPECT_LE(name->full_text().size(), static_cast<qsizetype>(window::shown_name_limit + 2));
    // The label ends inside the card, and the card inside the list's viewport.
    EXPECT_LE(name->geometry().right(), card->width());
    EXPECT_LE(card->width(), column->list()->viewport()->width());
  }
}

// A name that would reorder, ring, hide or show nothing is drawn so that it
// is seen for what it is.
TEST_F(RealmColumnTest, NamesShowTheirControlsEscapedAndABlankOneAStandIn) {
  const struct {
    std::string name;
    QString shown;
  } cases[] = {
      {"Realm\u202Eevil\u202C end", QStringLiteral("Realm\\u{202e}evil\\u{202c} end")},
      {std::string("B\x07\x1b\0", 4), QStringLiteral("B\\x07\\x1b\\x00")},
      {"\u200B\u200B\u200B", QStringLiteral("(no name)")},
      {"   ", QStringLiteral("(no name)")},
  };
  for (const auto& c : cases) {
    show({{c.name, {}, 1, ListingStatus::Online, false}});
    auto named = with_part(column->cards()[0], window::part::realm_name);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(static_cast<window::ElidedLabel*>(named[0])->full_text(), QChar(0x2068) + c.shown + QChar(0x2069))
        << c.name;
  }
  shot(column, "realm-card-blank");
}

TEST_F(RealmColumnTest, TheTwoSectionsAndTheRetryLink) {
  // The error text is shown as a section line exactly as given, markup included.
  state().realm_list_error = "The realm manager can't be reached: <b>refused</b>.";
  draw();
  EXPECT_EQ(describe(column->list()),
            "scroll#realms\n"
            "  QWidget#qt_scrollarea_viewport\n"
            "    scroll-content\n"
            "      realm-list-section\n"
            "        image [emblem-offline contain]\n"
            "        heading \"THE REALM LIST CAN'T BE REACHED\" Cinzel 700 14px gold_dim\n"
            "        section-line \"The realm manager can't be reached: <b>refused</b>.\" default 400 13px muted\n"
            "        section-line \"Trying again every few seconds.\" default 400 13px muted\n"
            "        link#realms-retry \"Try now\" default 400 13px gold\n");
  shot(view.get(), "realms-unreachable");
  QWidget* retry = find_visible(view.get(), element_id::realms_retry);
  ASSERT_NE(retry, nullptr);
  // The Try now link is clicked through the window and records its own element id.
  click_at(view.get(), retry->mapTo(view.get(), retry->rect().center()));
  EXPECT_EQ(clicks, (std::vector<std::string>{element_id::realms_retry}));
  // The section's fill: black at 64 over the panel.
  QWidget* section = with_part(column->list(), window::part::realm_list_section).at(0);
  // This point lies near the section's bottom-left corner, inside its fill.
  EXPECT_TRUE(near(pixel_in(section, {4, section->height() - 4}), blend(QColor(0, 0, 0), QColor("#150f0c"), 64)));

  // A loaded but empty list gives the "NO REALMS YET" section in place of the error.
  state().realm_list_error.reset();
  state().realms_loaded = true;
  draw();
  EXPECT_EQ(describe(column->list()),
            "scroll#realms\n"
            "  QWidget#qt_scrollarea_viewport\n"
            "    scroll-content\n"
            "      realm-list-section\n"
            "        image [emblem-offline contain]\n"
            "        heading \"NO REALMS YET\" Cinzel 700 14px gold_dim\n"
            "        section-line \"The realm manager lists no realm right now.\" default 400 13px muted\n"
            "        section-line \"Check back soon.\" default 400 13px muted\n");
  shot(view.get(), "realms-empty");
  EXPECT_TRUE(sound_widgets(view.get()));
}

TEST_F(RealmColumnTest, ThreeSkeletonsFadingFromFullToHalf) {
  // While the list is loading, three skeleton cards show at opacities 1, 0.75 and 0.5.
  state().realms_loaded = false;
  draw();
  EXPECT_EQ(describe(column->list()),
            "scroll#realms\n"
            "  QWidget#qt_scrollarea_viewport\n"
            "    scroll-content\n"
            "      realm-skeleton [skeleton 1]\n"
            "      realm-skeleton [skeleton 0.75]\n"
            "      realm-skeleton [skeleton 0.5]\n");
  shot(view.get(), "realms-skeletons");
  auto skeletons = with_part(column->list(), window::part::realm_skeleton);
  ASSERT_EQ(skeletons.size(), 3u);
  // The first bar of the grown column: 57 px in, at the middle less 22.
  const QPoint bar(60, skeletons[0]->height() / 2 - 22 + 6);
  EXPECT_TRUE(near(pixel_in(skeletons[0], bar), QColor("#2e271d")));
  // The third skeleton's bar is the same colour at half opacity over the panel.
  EXPECT_TRUE(near(pixel_in(skeletons[2], bar), blend(QColor("#2e271d"), QColor("#150f0c"), 128)));
  // The bars stay inside the card: its right edge is still the border.
  EXPECT_LE(skeletons[0]->width(), column->list()->viewport()->width());
  // Narrower than the widest bar, the grown column shrinks the three
  // together: 130, 190 and 150 keep their proportions, the widest as wide
  // as the column.
  const QImage drawn = skeletons[0]->grab().toImage();
  // This measures a bar by scanning right from x 57 while the pixels keep the bar colour.
  const auto bar_width = [&](int y) {
    int width = 0;
    while (57 + width < drawn.width() && near(drawn.pixelColor(57 + width, y), QColor("#2e271d"))) ++width;
    return width;
  };
  const int middle = drawn.height() / 2;
  // These rows cut through the widest bar, at middle + 2, and the other two above and below it.
  const int widest = bar_width(middle + 2);
  EXPECT_LT(widest, 190);
  // The other bars scale with the widest. If it measured 171, the 130 bar would be 171 * 130 / 190
  // = 117 and the 150 bar 135, within 2 px.
  const int at_130 = widest * 130 / 190;
  const int at_150 = widest * 150 / 190;
  EXPECT_NEAR(bar_width(middle - 16), at_130, 2);
  EXPECT_NEAR(bar_width(middle + 18), at_150, 2);
}

TEST_F(RealmColumnTest, TheFadeTakesNoClickAndGridPointsNeverHitTheLayers) {
  std::vector<RealmCard> many;
  // Twelve cards overflow the list, so a card runs under the 22 px fade at its bottom. Only the
  // first is selected.
  for (int i = 0; i < 12; ++i) many.push_back({"Realm " + std::to_string(i), {}, i, ListingStatus::Online, i == 0});
  show(many);
  QWidget* list = column->list();
  // A point of the fade that lies over a card.
  const QRect fade_area(0, list->height() - 22, list->width(), 22);
  QPoint in_fade;
  for (window::RealmCardWidget* card : column->cards()) {
    const QRect over = QRect(card->mapTo(list, QPoint(0, 0)), card->size()).intersected(fade_area);
    // Each card that overlaps the fade by at least 2 px overwrites the point, so the last such
    // card is used.
    if (over.height() >= 2) in_fade = list->mapTo(view.get(), over.center());
  }
  ASSERT_FALSE(in_fade.isNull());
  QWidget* hit = view->childAt(in_fade);
  ASSERT_NE(hit, nullptr);
  while (hit && !dynamic_cast<window::RealmCardWidget*>(hit)) hit = hit->parentWidget();
  ASSERT_NE(hit, nullptr);
  click_at(view.get(), in_fade);
  // The click at the fade point picks the card beneath it.
  EXPECT_EQ(realm_clicks, (std::vector<std::int32_t>{dynamic_cast<window::RealmCardWidget*>(hit)->card().id}));
  // Probing the view every 40 px hits no layer widget.
  EXPECT_EQ(layers_on_grid(view.get(), 40), std::vector<std::string>{});
}

// The saved realm's card selected, as the realm pick does when it is listed.
std::vector<RealmCard> saved_selects(const window::LauncherState& state) {
  std::vector<RealmCard> cards;
  for (const auto& r : state.realm_rows)
    cards.push_back({r.listing.name, {}, r.listing.id, r.listing.status, r.listing.id == state.settings.realm});
  return cards;
}

TEST_F(RealmColumnTest, AClickThenADrawWithTheSavedRealmSelectsTheSameCard) {
  column->set_card_source(saved_selects);
  state().realm_rows = {row(7, "Aurora", ListingStatus::Online), row(-2, "Brine", ListingStatus::Offline)};
  state().settings.realm = 7;
  draw();
  const auto cards = column->cards();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_TRUE(cards[0]->property("selected").toBool());
  click_at(view.get(), at(cards[1], cards[1]->rect().center()));
  ASSERT_EQ(realm_clicks, (std::vector<std::int32_t>{-2}));
  // The state is set by hand to what the click's action saves.
  state().settings.realm = -2;  // what the click's action saves
  draw();
  // The same two card widgets remain, and the selection moves from the first to the second.
  EXPECT_EQ(column->cards(), cards);
  EXPECT_FALSE(cards[0]->property("selected").toBool());
  EXPECT_TRUE(cards[1]->property("selected").toBool());
  // The selected card drops its hover property, and the unselected one gets it back.
  EXPECT_FALSE(cards[1]->property("hover").isValid());
  EXPECT_EQ(cards[0]->property("hover").toString(), "realm-card");
}

TEST_F(RealmColumnTest, AHundredCardsScroll) {
  column->set_card_source(saved_selects);
  for (int i = 0; i < 100; ++i)
    state().realm_rows.push_back(row(i, "Realm number " + std::to_string(i), static_cast<ListingStatus>(i % 4)));
  state().settings.realm = 2;
  draw();
  EXPECT_EQ(column->cards().size(), 100u);
  EXPECT_TRUE(sound_widgets(view.get()));
  // The content is never wider than the viewport, so nothing scrolls sideways.
  EXPECT_LE(column->list()->widget()->width(), column->list()->viewport()->width());
  shot(view.get(), "realm-cards-100");
}

TEST_F(RealmColumnTest, UnchangedDrawsKeepEveryWidgetAskNoLayoutAndPaintNothing) {
  struct Counter : QObject {
    int layouts = 0;
    int paints = 0;
    // This counts layout requests and paints and never consumes an event, so the widgets behave as
    // usual.
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::LayoutRequest) ++layouts;
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  };
  state().busy = window::BusyState::Installing;
  column->set_card_source(saved_selects);
  for (int i = 0; i < 100; ++i) state().realm_rows.push_back(row(i, "Realm " + std::to_string(i), ListingStatus::Full));
  state().settings.realm = 3;
  // The unary + turns each captureless lambda into a plain function pointer, so both share one
  // type in the list. The first step changes nothing; the second swaps the 100 rows for an error
  // section.
  for (auto step : {+[](window::LauncherState&) {},
                    +[](window::LauncherState& s) { s.realm_rows.clear(), s.realm_list_error = "Unreachable."; }}) {
    step(state());
    draw();
    settle();  // the last case's widgets gone
    Counter counter;
    const auto before = view->findChildren<QWidget*>();
    // The filter is installed only after the first draw, so the first case's setup is not counted.
    column->installEventFilter(&counter);
    for (QWidget* w : column->findChildren<QWidget*>()) w->installEventFilter(&counter);
    // Ten redraws of an unchanged state must ask for no layout, paint nothing and keep exactly the
    // same widgets.
    for (int i = 0; i < 10; ++i) draw();
    EXPECT_EQ(counter.layouts, 0);
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(view->findChildren<QWidget*>(), before);
  }
}

}  // namespace
}  // namespace orvo::window::testing
