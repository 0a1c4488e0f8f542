// The element builders, the status row and its tip, the message cards and
// the patch notes, each on a small host window.

#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <QVBoxLayout>

#include <chrono>
#include <string>
#include <vector>

#include "orvo/proto/realm_list.h"
#include "orvo/window/core/check.h"
#include "orvo/window/elements/elements.h"
#include "orvo/window/elements/patch_notes.h"
#include "orvo/window/elements/status_row.h"
#include "orvo/window/kit/parts.h"
#include "orvo/window/texts/texts.h"
#include "view_fixture.h"

namespace orvo::window::testing {
namespace {

using window::MessageKind;
using window::ServiceLevel;

// A top-level host of the given width holding the widgets in a column.
class Host {
 public:
  // The root is tagged part "host", which describe prints on its first line. Zero margins and
  // spacing put child edges at known pixels; the failure card's border, for example, sits at x =
  // 1.
  explicit Host(int width = 400) {
    root.setProperty("part", QStringLiteral("host"));
    root.resize(width, 300);
    column = new QVBoxLayout(&root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
  }
  template <class W>
  W* add(W* widget) {
    column->addWidget(widget);
    return widget;
  }
  void show() {
    // The stretch is added at show, so the added widgets keep their natural heights at the top.
    // Anything added after show lands below the stretch.
    column->addStretch(1);
    root.show();
    settle();
  }
  QWidget root;
  QVBoxLayout* column;
};

TEST(ActionButton, EnabledAndDisabledLookCursorAndLabel) {
  Host host;
  // The last two arguments are the height and the font size: go is 58 px tall with a 24 px font.
  // Qt shows "&&" as a literal "&", so describe prints the label with the ampersand doubled.
  auto* go = host.add(window::action_button("go", "Verify & repair", true, 58, 24));
  auto* off = host.add(window::action_button("off", "Play", false, 32, 12));
  host.add(window::text_link("sign-out", "Sign out"));
  host.show();
  EXPECT_EQ(describe(&host.root),
            "host\n"
            "  action#go \"Verify && repair\" Cinzel 700 24px parchment_dim\n"
            "  action#off \"Play\" disabled Cinzel 700 12px muted\n"
            "  link#sign-out \"Sign out\" default 400 13px gold\n");
  EXPECT_EQ(go->height(), 58);
  EXPECT_EQ(go->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(off->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(go->focusPolicy(), Qt::NoFocus);

  // Disabled: flat #241615 inside a #534A38 edge, the same under the pointer.
  const QPoint inside(off->x() + 6, off->y() + off->height() / 2);
  const QPoint edge(off->x() + 1, off->y() + off->height() / 2);
  EXPECT_TRUE(near(pixel(&host.root, inside), QColor("#241615")));
  EXPECT_TRUE(near(pixel(&host.root, edge), QColor("#534a38")));
  // Disabled buttons keep the same colours under the pointer.
  hover(&host.root, inside);
  EXPECT_TRUE(near(pixel(&host.root, inside), QColor("#241615")));
  EXPECT_TRUE(near(pixel(&host.root, edge), QColor("#534a38")));
  leave(&host.root);

  // Enabling takes the hand and the hover; disabling gives them back.
  off->setEnabled(true);
  EXPECT_EQ(off->cursor().shape(), Qt::PointingHandCursor);
  // Enabling sets the "hover" property to "button", and disabling removes it, so the hover style
  // follows the enabled state.
  EXPECT_EQ(off->property("hover").toString(), "button");
  off->setEnabled(false);
  EXPECT_EQ(off->cursor().shape(), Qt::ArrowCursor);
  EXPECT_FALSE(off->property("hover").isValid());
  EXPECT_TRUE(sound_widgets(&host.root));
}

TEST(MessageCard, PlainSuccessFailureAndHiddenWhenEmpty) {
  Host host;
  // A plain card with no title shows only its text. A failure card with no title gets "Something's
  // wrong" as its title. Rich-text markup is kept as literal text.
  auto* plain = host.add(window::message_card(MessageKind::Plain, "", "Code sent: look in your mail."));
  auto* made = host.add(window::message_card(MessageKind::Success, "Account made", "You can sign in now."));
  auto* failed = host.add(window::message_card(MessageKind::Failure, "", "<b>x</b> & y"));
  auto* empty = host.add(window::message_card(MessageKind::Failure, "", ""));
  host.show();
  EXPECT_EQ(describe(&host.root),
            "host\n"
            "  message-card\n"
            "    message-text \"Code sent: look in your mail.\" default 400 13px muted\n"
            "  message-card\n"
            "    message-title \"Account made\" Cinzel 700 13px green\n"
            "    message-text \"You can sign in now.\" default 400 13px parchment\n"
            "  message-card\n"
            "    message-title \"Something's wrong\" Cinzel 700 13px gold\n"
            "    message-text \"<b>x</b> & y\" default 400 13px parchment\n");
  // A card with empty title and text is hidden.
  EXPECT_FALSE(empty->isVisible());
  (void)plain;
  (void)made;
  // Failure: a #AE4B13 left border, its fill over the host's colour.
  const QColor under = host.root.palette().color(QPalette::Window);
  const int middle = failed->y() + failed->height() / 2;
  // x = 1 is inside the left border, because the host has no margin.
  EXPECT_TRUE(near(pixel(&host.root, {1, middle}), QColor("#ae4b13")));
  // The fill is (58, 13, 8) blended over the host window colour with 208, as the blend helper
  // computes it.
  EXPECT_TRUE(near(pixel(&host.root, {failed->width() - 4, middle}), blend(QColor(58, 13, 8), under, 208)));
  // A later set moves it in place; empty hides it.
  failed->set(MessageKind::Plain, "", "");
  EXPECT_FALSE(failed->isVisible());
  EXPECT_TRUE(sound_widgets(&host.root));
}

TEST(StatusRow, LabelsAndDotsFollowTheLevels) {
  // Empty statuses give grey dots and muted labels. Degraded adds " degraded" in gold, and Down
  // adds " down" in red. An Up label stays bare and muted.
  const struct {
    window::ServiceStatus login, realm_manager;
    const char* described;
  } cases[] = {
      {{},
       {},
       "  system-status#system-status\n"
       "    dot [dot #534a38]\n"
       "    status-label \"Login\" default 400 12px muted\n"
       "    dot [dot #534a38]\n"
       "    status-label \"Realm manager\" default 400 12px muted\n"},
      {{"Up", ServiceLevel::Up},
       {"Up", ServiceLevel::Up},
       "  system-status#system-status\n"
       "    dot [dot #86b36a]\n"
       "    status-label \"Login\" default 400 12px muted\n"
       "    dot [dot #86b36a]\n"
       "    status-label \"Realm manager\" default 400 12px muted\n"},
      {{"Up", ServiceLevel::Up},
       {"Slow", ServiceLevel::Degraded},
       "  system-status#system-status\n"
       "    dot [dot #86b36a]\n"
       "    status-label \"Login\" default 400 12px muted\n"
       "    dot [dot #ebaa4c]\n"
       "    status-label \"Realm manager degraded\" default 400 12px gold\n"},
      {{"No answer", ServiceLevel::Down},
       {"Up", ServiceLevel::Up},
       "  system-status#system-status\n"
       "    dot [dot #db5a3c]\n"
       "    status-label \"Login down\" default 400 12px red\n"
       "    dot [dot #86b36a]\n"
       "    status-label \"Realm manager\" default 400 12px muted\n"},
  };
  Host host;
  auto* row = host.add(new window::StatusRow());
  host.show();
  int shot_number = 0;
  // One row serves every case, so each show_statuses replaces the last and the tree must not gain
  // widgets.
  for (const auto& c : cases) {
    row->show_statuses(c.login, c.realm_manager);
    settle();
    EXPECT_EQ(describe(&host.root), std::string("host\n") + c.described);
    // The tip carries both texts and levels exactly as given.
    EXPECT_EQ(row->tip(),
              (window::StatusTip{c.login.text, c.login.level, c.realm_manager.text, c.realm_manager.level}));
    shot(&host.root, "status-row-" + std::to_string(shot_number++));
  }
  EXPECT_TRUE(sound_widgets(&host.root));
}

TEST(StatusRow, ItsOwnTipOpensOnTheToolTipEventAndClosesOnLeaveAndHide) {
  // Wide enough for the tip right of the pointer, inside the host.
  Host host(800);
  auto* row = host.add(new window::StatusRow());
  host.show();
  const QPoint global = row->mapToGlobal(row->rect().center());
  // A ToolTip help event at the row's centre, the event Qt sends when the pointer rests there.
  QHelpEvent help(QEvent::ToolTip, row->rect().center(), global);
  QApplication::sendEvent(row, &help);
  settle();
  QWidget* popup = row->popup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isWindow());
  EXPECT_TRUE(popup->windowFlags().testFlag(Qt::ToolTip));
  EXPECT_TRUE(popup->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(popup->width(), 290);
  // The tip starts at or right of the pointer and at or below it.
  EXPECT_GE(popup->x(), global.x());
  EXPECT_GE(popup->y(), global.y());
  // Before any statuses are shown, both tip texts read "Checking...".
  EXPECT_EQ(describe(popup),
            "status-tip#status-tip\n"
            "  dot [dot #534a38]\n"
            "  tip-title \"LOGIN SERVICE\" Cinzel 700 11px gold_dim\n"
            "  tip-text \"Checking...\" default 400 12px parchment\n"
            "  dot [dot #534a38]\n"
            "  tip-title \"REALM MANAGER\" Cinzel 700 11px gold_dim\n"
            "  tip-text \"Checking...\" default 400 12px parchment\n");
  shot(popup, "status-tip");
  // The row's own toolTip stays empty, so Qt's tooltip does not open beside the custom popup.
  EXPECT_TRUE(row->toolTip().isEmpty());

  QEvent leave_event(QEvent::Leave);
  // Leave closes the popup, a new help event opens it again, and hiding the row closes it too.
  QApplication::sendEvent(row, &leave_event);
  EXPECT_EQ(row->popup(), nullptr);
  QApplication::sendEvent(row, &help);
  ASSERT_NE(row->popup(), nullptr);
  row->hide();
  EXPECT_EQ(row->popup(), nullptr);
}

// A 290 × 120 tip in a 1000 × 660 window at (100, 50): right of and below
// the pointer where it fits, else left of it or above it, else at the edge.
TEST(StatusTip, StaysInsideItsBounds) {
  // Room on both sides puts the tip at pointer + (12, 16). At (1000, 100), the right side would
  // end at 1302, past 1100, so the tip goes left to x = 1000 − 301 = 699. Near the bottom it goes
  // up to y = 650 − 123 = 527.
  const QRect bounds(100, 50, 1000, 660);
  const QSize size(290, 120);
  const struct {
    const char* name;
    QPoint pointer;
    QRect place;
  } rows[] = {
      {"room on both sides", {400, 300}, {412, 316, 290, 120}},
      {"near the right edge", {1000, 100}, {699, 116, 290, 120}},
      {"at the right edge", {1099, 100}, {798, 116, 290, 120}},
      {"near the bottom", {400, 650}, {412, 527, 290, 120}},
      {"bottom right corner", {1090, 700}, {789, 577, 290, 120}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QRect place = window::tip_place(row.pointer, size, bounds);
    EXPECT_EQ(place, row.place);
    EXPECT_TRUE(bounds.contains(place));
  }
  // Bounds narrower than the tip: its start stays in sight.
  EXPECT_EQ(window::tip_place({150, 60}, size, QRect(100, 50, 200, 100)), QRect(100, 50, 290, 120));
}

// The tip's texts as the check writes them, for round trips and realm
// counts whose lines break near the end, in the row's own tip: no line
// starts with a unit parted from its number ("answered in 47" / "ms.").
TEST(StatusTip, KeepsEveryNumberWithItsUnit) {
  using namespace std::chrono_literals;
  Host host(800);
  auto* row = host.add(new window::StatusRow());
  host.show();
  const QPoint global = row->mapToGlobal(row->rect().center());
  int lines_checked = 0;
  // Durations span millisecond and second texts. Each realm count from 1 to 12 open out of 12
  // changes the text length, moving where lines break.
  for (const std::chrono::nanoseconds duration : {5ms, 47ms, 250ms, 999ms, 1600ms, 12'300ms, 59'999ms}) {
    for (std::size_t open = 1; open <= 12; ++open) {
      std::vector<proto::Listing> listings(12);
      for (std::size_t i = 0; i < listings.size(); ++i) {
        listings[i].status = i < open ? proto::ListingStatus::Online : proto::ListingStatus::Offline;
      }
      row->show_statuses(window::login_service_status(nullptr, duration),
                         window::realm_manager_status(listings, duration));
      QHelpEvent help(QEvent::ToolTip, row->rect().center(), global);
      QApplication::sendEvent(row, &help);
      settle();
      QWidget* popup = row->popup();
      ASSERT_NE(popup, nullptr);
      const int wrapped_before = lines_checked;
      for (QWidget* text : with_part(popup, window::part::tip_text)) {
        auto* label = static_cast<window::WrapLabel*>(text);
        SCOPED_TRACE(label->text().toStdString());
        // The label's own breaks: its width, its font, words first.
        QTextLayout layout(label->text(), label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
          line.setLineWidth(label->contentsRect().width());
          const QString shown = label->text().mid(line.textStart(), line.textLength());
          // The first line cannot start with a unit split off from its number, so it is skipped.
          if (line.lineNumber() == 0) continue;
          ++lines_checked;
          EXPECT_FALSE(shown.startsWith(QStringLiteral("ms")) || shown.startsWith(QStringLiteral("s.")) ||
                       shown.startsWith(QStringLiteral("s;")))
              << "line " << line.lineNumber() << ": " << shown.toStdString();
        }
        layout.endLayout();
        // The height matches heightForWidth, so no wrapped line is cut off.
        EXPECT_EQ(label->height(), label->heightForWidth(label->width()));
      }
      // Saves one image, at the first case where any text wraps.
      if (wrapped_before == 0 && lines_checked > 0) shot(popup, "status-tip-wrapped");
    }
  }
  EXPECT_GT(lines_checked, 0) << "no text wrapped: the cases no longer test the breaks";
}

TEST(Labels, ElidedStaysOneLineAndWrapBreaksInsideALongWord) {
  Host host(300);
  auto* name = host.add(new window::ElidedLabel());
  // The line break becomes a space in full_text. The shown text is one line ending in U+2026.
  name->set_full_text(QString(200, QLatin1Char('N')) + "\nend");
  auto* wrap = host.add(new window::WrapLabel(QString(80, QLatin1Char('w')) + " tail"));
  host.show();
  EXPECT_TRUE(name->text().endsWith(QChar(0x2026)));
  EXPECT_FALSE(name->text().contains(QLatin1Char('\n')));
  EXPECT_LE(name->width(), 300);
  EXPECT_EQ(name->full_text(), QString(200, QLatin1Char('N')) + " end");
  // A zero minimum width lets both labels shrink, so they never force their parent wider.
  EXPECT_EQ(name->minimumSizeHint().width(), 0);
  EXPECT_EQ(wrap->minimumSizeHint().width(), 0);
  EXPECT_LE(wrap->width(), 300);
  // Eighty w's with no space must break inside the word, which gives more than two lines.
  EXPECT_GT(wrap->height(), 2 * QFontMetrics(wrap->font()).height());

  // Inside a 300 px scroll area the content keeps to the viewport.
  QScrollArea area;
  // With a resizable widget and no horizontal bar, the content width follows the viewport.
  area.setWidgetResizable(true);
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area.resize(300, 200);
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->addWidget(new window::WrapLabel(QString(80, QLatin1Char('x'))));
  area.setWidget(content);
  area.show();
  settle();
  EXPECT_LE(content->width(), 300);
}

TEST(PatchNotes, EntriesInReverseListOrderRemadeOnlyWhenTheNotesChange) {
  Host host;
  auto* list = host.add(new window::PatchNotesList());
  host.show();
  // Builds versions in the given order, each patch with notes "Notes of N".
  auto versions = [](const std::vector<std::uint32_t>& order) {
    proto::Versions v;
    for (std::uint32_t version : order) v.patches.push_back({version, 1, "Notes of " + std::to_string(version)});
    return v;
  };
  auto headings = [&] {
    std::vector<std::string> out;
    for (QFrame* entry : list->entries()) out.push_back(entry->findChild<QLabel*>()->text().toStdString());
    return out;
  };
  list->show(versions({1, 2, 3}));
  EXPECT_EQ(headings(), (std::vector<std::string>{"Patch 3", "Patch 2", "Patch 1"}));
  list->show(versions({3, 1, 2}));
  // Entries follow the reverse of list order, not version numbers: {3, 1, 2} shows 2, 1, 3.
  EXPECT_EQ(headings(), (std::vector<std::string>{"Patch 2", "Patch 1", "Patch 3"}));
  const auto kept = list->entries();
  list->show(versions({3, 1, 2}));
  // The same notes keep the same entry frames; nothing is rebuilt.
  EXPECT_EQ(list->entries(), kept);
  // nullopt clears every entry.
  list->show(std::nullopt);
  EXPECT_TRUE(list->entries().empty());

  // CRLF line endings and blank lines go, trailing spaces go, and leading spaces stay, which gives
  // "First" and "  third". Notes of whitespace only show "(no notes)".
  list->show(proto::Versions{2, {{1, 5, "First\r\n\r\n  third  \n\n"}, {2, 5, " \n "}}});
  settle();
  EXPECT_EQ(describe(list),
            "scroll#patch-notes\n"
            "  QWidget#qt_scrollarea_viewport\n"
            "    scroll-content\n"
            "      patch-note\n"
            "        patch-heading \"Patch 2\" Cinzel 700 14px gold\n"
            "        patch-line \"(no notes)\" default 400 14px parchment\n"
            "      patch-note\n"
            "        patch-heading \"Patch 1\" Cinzel 700 14px gold\n"
            "        patch-line \"First\" default 400 14px parchment\n"
            "        patch-line \"  third\" default 400 14px parchment\n"
            "  QWidget#qt_scrollarea_vcontainer\n");
  shot(&host.root, "patch-notes");
}

TEST(PatchNotes, TheScrollPlaceStaysAcrossDrawsOfTheSameList) {
  Host host;
  host.root.resize(400, 200);
  auto* list = host.add(new window::PatchNotesList());
  host.show();
  proto::Versions many;
  for (std::uint32_t i = 1; i <= 30; ++i) many.patches.push_back({i, 1, "One line\nTwo lines"});
  list->show(many);
  settle();
  // Thirty two-line patches in 200 px give the bar room to sit at 100.
  ASSERT_GT(list->verticalScrollBar()->maximum(), 100);
  list->verticalScrollBar()->setValue(100);
  // Ten redraws with the same notes leave the scroll value at 100.
  for (int i = 0; i < 10; ++i) list->show(many);
  settle();
  EXPECT_EQ(list->verticalScrollBar()->value(), 100);
}

// The text an entry shows: its lines' labels, one per line.
QString entry_text(QFrame* entry) {
  QStringList lines;
  for (QLabel* label : entry->findChildren<QLabel*>()) {
    if (has_part(label, window::part::patch_line)) lines.push_back(label->text());
  }
  return lines.join(QLatin1Char('\n'));
}

// Notes no window could show whole are cut to a bounded text that ends in
// "…", so the list lays out that much and no more.
TEST(PatchNotes, UnboundedNotesShowABoundedTextEndingInAnEllipsis) {
  std::string words;
  while (words.size() < 100'000) words += "the realm gates open at dawn ";
  std::string short_lines;
  for (int i = 0; i < 30'000; ++i) short_lines += "- Fixed issue " + std::to_string(i) + "\n";
  const struct {
    const char* name;
    std::string notes;
  } cases[] = {
      {"one line of 2,000,000 characters", std::string(2'000'000, 'x')},
      {"100,000 characters of words", words},
      {"30,000 short lines", short_lines},
  };
  Host host;
  auto* list = host.add(new window::PatchNotesList());
  host.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    list->show(proto::Versions{2, {{1, 1, "Short."}, {2, 1, c.notes}}});
    settle();
    ASSERT_EQ(list->entries().size(), 2u);
    QFrame* cut = list->entries()[0];
    const QString shown = entry_text(cut);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.right(40).toStdString();
    // The newlines that entry_text adds between lines count against this bound.
    EXPECT_LE(shown.size(), static_cast<qsizetype>(window::note_patch_limit + window::note_patch_lines + 1));
    EXPECT_LE(cut->findChildren<QLabel*>().size(), static_cast<qsizetype>(window::note_patch_lines + 2));
    // The short note in the same list is shown in full.
    EXPECT_EQ(entry_text(list->entries()[1]), "Short.");
    // Laid out in the list's width, a height a scroll bar can cover.
    EXPECT_LE(cut->width(), list->viewport()->width());
  }
  shot(&host.root, "patch-notes-cut");
}

// A list of many patches makes its entries a part at a time as it is
// scrolled, and every one can be reached.
TEST(PatchNotes, ManyPatchesAreMadeAsTheListIsScrolledToItsEnd) {
  Host host;
  host.root.resize(400, 300);
  auto* list = host.add(new window::PatchNotesList());
  host.show();
  proto::Versions many;
  const std::uint32_t count = 500;
  for (std::uint32_t v = 1; v <= count; ++v) many.patches.push_back({v, 1, "Line one\nLine two"});
  list->show(many);
  settle();
  EXPECT_EQ(list->patch_count(), count);
  const std::size_t first = list->entries().size();
  EXPECT_GE(first, 1u);
  // The first draw makes at least one entry and at most two parts' worth.
  EXPECT_LE(first, window::PatchNotesList::part_entries * 2);
  // The first entry is the last patch in the list.
  EXPECT_EQ(list->entries()[0]->findChild<QLabel*>()->text(), "Patch 500");
  // Each scroll to the end brings a part more; a bounded number of them.
  for (int i = 0; i < 100 && list->entries().size() < count; ++i) {
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    settle();
  }
  ASSERT_EQ(list->entries().size(), count);
  EXPECT_EQ(list->entries().back()->findChild<QLabel*>()->text(), "Patch 1");
  // The same list drawn again keeps every entry and the place.
  const auto kept = list->entries();
  const int place = list->verticalScrollBar()->value();
  list->show(many);
  settle();
  EXPECT_EQ(list->entries(), kept);
  EXPECT_EQ(list->verticalScrollBar()->value(), place);
}

TEST(Fields, LabelledFieldHintColoursAndTheInputBelow) {
  Host host;
  // The hint comes as its text paired with its starting state.
  auto* field = host.add(window::labelled_field(
      "ACCOUNT NAME", std::pair{QStringLiteral("3 to 16 letters"), window::FieldState::Untouched}));
  auto* input = new QLineEdit();
  input->setPlaceholderText("Account name");
  field->set_input(input);
  host.show();
  EXPECT_EQ(describe(&host.root),
            "host\n"
            "  field\n"
            "    field-label \"ACCOUNT NAME\" Cinzel 400 12px parchment_dim\n"
            "    hint \"3 to 16 letters\" default 400 11px muted\n"
            "    QLineEdit placeholder=\"Account name\" default 400 12px parchment\n");
  field->set_hint("3 to 16 letters", window::FieldState::Valid);
  // Valid and Invalid hints take the same green and red as the Up and Down status dots.
  EXPECT_EQ(field->hint()->palette().color(QPalette::WindowText).name(), "#86b36a");
  field->set_hint("Too short", window::FieldState::Invalid);
  EXPECT_EQ(field->hint()->palette().color(QPalette::WindowText).name(), "#db5a3c");
  // The input is laid out below the hint.
  EXPECT_GT(input->y(), field->hint()->y());
}

}  // namespace
}  // namespace orvo::window::testing
