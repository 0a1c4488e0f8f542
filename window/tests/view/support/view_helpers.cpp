/*
 * Implements the shared window-test helpers: finding visible widgets by objectName or placeholder,
 * describing a widget tree as indented text, naming colours, reading pixels, and sending pointer
 * and key input. describe runs describe_into from the root, and describe_into asks line_of for
 * each widget. line_of combines the part property, class name, objectName, text, the shows
 * property, the enabled state and font_words, which names the text colour through colour_name and
 * the named_colours table. Pointer helpers map widget points into window coordinates, deliver them
 * through the native window handle from handle_of, and call settle so posted events have run
 * before the test reads state.
 */
#include "orvo/window/test/view_helpers.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include "orvo/window/kit/colour.h"
#include "orvo/window/kit/parts.h"

namespace orvo::window::testing {
namespace {

// isVisibleTo judges the widget as if root were shown, so a tree can be inspected before its
// window is shown. The root itself always counts.
bool shown_under(const QWidget& widget, const QWidget& root) { return &widget == &root || widget.isVisibleTo(&root); }

// The text the widget shows, or nothing for a widget without text.
std::optional<QString> shown_text(const QWidget& widget) {
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
    // A button with empty text, such as one showing only an icon, counts as textless, while a
    // label counts even when its text is empty.
    if (!button->text().isEmpty()) return button->text();
    return std::nullopt;
  }
  return std::nullopt;
}

// The class without its namespace: orvo::window::TextInput is TextInput.
std::string class_name(const QWidget& widget) {
  const std::string_view name = widget.metaObject()->className();
  // Everything up to the last ':' is cut, so a name with no namespace is kept whole.
  const auto colon = name.rfind(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

std::string quoted(const QString& text) { return "\"" + text.toStdString() + "\""; }

// hex is the text form that colour_name turns into a QColor through window::colour before
// comparing.
struct NamedColour {
  std::string_view name;
  std::string_view hex;
};

// Every colour of colour.h, named once through the macro so a row cannot
// pair one colour's name with another's value; helpers_test checks the
// list against the header.
#define ORVO_NAMED_COLOUR(name) \
  NamedColour { #name, colours::name }
// clang-format off
constexpr NamedColour named_colours[] = {
    ORVO_NAMED_COLOUR(black), ORVO_NAMED_COLOUR(ink), ORVO_NAMED_COLOUR(background),
    ORVO_NAMED_COLOUR(status_tip), ORVO_NAMED_COLOUR(panel), ORVO_NAMED_COLOUR(panel_clear),
    ORVO_NAMED_COLOUR(popover), ORVO_NAMED_COLOUR(border), ORVO_NAMED_COLOUR(border_faint),
    ORVO_NAMED_COLOUR(clear), ORVO_NAMED_COLOUR(section_shade), ORVO_NAMED_COLOUR(title_button_shade),
    ORVO_NAMED_COLOUR(header_shade), ORVO_NAMED_COLOUR(notice_shade), ORVO_NAMED_COLOUR(footer_shade),
    ORVO_NAMED_COLOUR(parchment), ORVO_NAMED_COLOUR(parchment_dim), ORVO_NAMED_COLOUR(muted),
    ORVO_NAMED_COLOUR(bright), ORVO_NAMED_COLOUR(offline), ORVO_NAMED_COLOUR(gold),
    ORVO_NAMED_COLOUR(gold_dim), ORVO_NAMED_COLOUR(bronze), ORVO_NAMED_COLOUR(wine),
    ORVO_NAMED_COLOUR(wine_light), ORVO_NAMED_COLOUR(button_top), ORVO_NAMED_COLOUR(button_bottom),
    ORVO_NAMED_COLOUR(button_disabled), ORVO_NAMED_COLOUR(card_edge), ORVO_NAMED_COLOUR(card_top),
    ORVO_NAMED_COLOUR(card_bottom), ORVO_NAMED_COLOUR(card_selected_edge), ORVO_NAMED_COLOUR(card_selected_top),
    ORVO_NAMED_COLOUR(card_selected_bottom), ORVO_NAMED_COLOUR(card_hover_top), ORVO_NAMED_COLOUR(card_hover_bottom),
    ORVO_NAMED_COLOUR(section_edge), ORVO_NAMED_COLOUR(skeleton_bar), ORVO_NAMED_COLOUR(green),
    ORVO_NAMED_COLOUR(red), ORVO_NAMED_COLOUR(burnt_orange), ORVO_NAMED_COLOUR(success_fill),
    ORVO_NAMED_COLOUR(failure_fill), ORVO_NAMED_COLOUR(problem_fill), ORVO_NAMED_COLOUR(glow),
};
// clang-format on
#undef ORVO_NAMED_COLOUR

std::string font_words(const QWidget& widget) {
  // QFontInfo reports the font as actually matched, so a family that is not available shows as
  // default rather than as requested.
  const QFontInfo info(widget.font());
  const char* face = info.family() == QStringLiteral("Cinzel") ? "Cinzel" : "default";
  const QColor colour = widget.palette().color(widget.foregroundRole());
  const std::optional<std::string_view> name = colour_name(colour);
  // A colour with no single name falls back to QColor::name(), which is #rrggbb and leaves out
  // alpha.
  return std::string(" ") + face + " " + std::to_string(info.weight()) + " " + std::to_string(info.pixelSize()) +
         "px " + (name ? std::string(*name) : colour.name().toStdString());
}

// The widget's line, or nothing when it is skipped.
std::optional<std::string> line_of(const QWidget& widget) {
  const QString part = widget.property(window::part_property).toString();
  std::string line;
  bool text = false;
  // A line edit always counts as text, even when empty with no placeholder, so it is never
  // skipped. Any echo mode other than Normal is marked masked.
  if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) {
    line += edit->text().isEmpty() ? " placeholder=" + quoted(edit->placeholderText()) : " " + quoted(edit->text());
    if (edit->echoMode() != QLineEdit::Normal) line += " masked";
    text = true;
  } else if (const auto shown = shown_text(widget)) {
    line += " " + quoted(*shown);
    text = true;
  }
  // A painted widget states what it shows ("dot #86b36a", "skeleton 0.75").
  const QString shows = widget.property("shows").toString();
  // Skipped only when nothing at all identifies the widget; describe_into still describes its
  // children.
  if (part.isEmpty() && widget.objectName().isEmpty() && !text && shows.isEmpty()) return std::nullopt;
  // For example, an unnamed QLineEdit with no part, empty text and placeholder "Name" gives
  // QLineEdit placeholder="Name" followed by its font words.
  std::string head = part.isEmpty() ? class_name(widget) : part.toStdString();
  if (!widget.objectName().isEmpty()) head += "#" + widget.objectName().toStdString();
  if (!shows.isEmpty()) line += " [" + shows.toStdString() + "]";
  if (!widget.isEnabled()) line += " disabled";
  if (text) line += font_words(widget);
  return head + line;
}

void describe_into(const QWidget& widget, const QWidget& root, int level, std::string& out) {
  int child_level = level;
  if (const auto line = line_of(widget)) {
    out += std::string(static_cast<std::size_t>(level) * 2, ' ') + *line + "\n";
    child_level = level + 1;
  }
  for (QObject* object : widget.children()) {
    auto* child = qobject_cast<QWidget*>(object);
    // Child windows, such as dialogs parented to a widget, are left out, and so are hidden widgets
    // along with everything under them.
    if (child == nullptr || child->isWindow() || !shown_under(*child, root)) continue;
    describe_into(*child, root, child_level, out);
  }
}

QWindow* handle_of(QWidget& widget) {
  QWidget* window = widget.window();
  window->winId();  // makes the native window when there is none yet
  return window->windowHandle();
}

QPoint in_window(QWidget& widget, QPoint point) { return widget.mapTo(widget.window(), point); }

}  // namespace

void settle() {
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

void show_window(QWidget& window) {
  window.show();
  window.activateWindow();
  // A failed wait is a non-fatal failure, so the test goes on with the window as it is.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  settle();
}

std::vector<QWidget*> visible_widgets(QWidget& root, const QString& id) {
  std::vector<QWidget*> found;
  // The root is matched by name whatever its visibility; descendants must also be shown under
  // root.
  if (root.objectName() == id) found.push_back(&root);
  // findChildren filters by objectName over every descendant, not just the direct children.
  for (QWidget* widget : root.findChildren<QWidget*>(id)) {
    if (shown_under(*widget, root)) found.push_back(widget);
  }
  return found;
}

QWidget* visible(QWidget& root, const QString& id) {
  const std::vector<QWidget*> found = visible_widgets(root, id);
  if (found.size() != 1) {
    // ADD_FAILURE does not stop the test, so callers still receive null and must check it.
    ADD_FAILURE() << found.size() << " visible widgets named \"" << id.toStdString() << "\", expected exactly one";
    return nullptr;
  }
  return found.front();
}

QWidget* find_visible(QWidget& root, const QString& id) {
  const std::vector<QWidget*> found = visible_widgets(root, id);
  return found.size() == 1 ? found.front() : nullptr;
}

QLineEdit* visible_input(QWidget& root, const QString& placeholder) {
  // When several edits share the placeholder, the first in findChildren order wins.
  for (QLineEdit* edit : root.findChildren<QLineEdit*>()) {
    if (shown_under(*edit, root) && edit->placeholderText() == placeholder) return edit;
  }
  return nullptr;
}

void type_keys(QWidget& window, std::string_view text) {
  // Uses this widget's own window handle, so window should be a top-level window that is already
  // shown. Each char is sent as one key click.
  for (const char c : text) QTest::keyClick(window.windowHandle(), c);
  settle();
}

std::string describe(QWidget& root) {
  std::string out;
  describe_into(root, root, 0, out);
  return out;
}

std::optional<std::string_view> colour_name(const QColor& colour) {
  std::optional<std::string_view> found;
  for (const NamedColour& named : named_colours) {
    // The whole RGBA value must match, so a colour that differs only in alpha gets no name.
    if (window::colour(named.hex).rgba() != colour.rgba()) continue;
    // A second match means two names share the value, so no name is given.
    if (found) return std::nullopt;
    found = named.name;
  }
  return found;
}

QColor pixel(QWidget& widget, QPoint point) {
  const QImage image = widget.grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  // The grab is in device pixels: at ratio 2, logical point (10, 5) reads image pixel (20, 10).
  return image.pixelColor(qRound(point.x() * ratio), qRound(point.y() * ratio));
}

// The centre is in the widget's own coordinates; click_at maps it into the window.
void click(QWidget& widget) { click_at(widget, widget.rect().center()); }

void click_at(QWidget& widget, QPoint point) {
  QTest::mouseClick(handle_of(widget), Qt::LeftButton, Qt::NoModifier, in_window(widget, point));
  settle();
}

void hover(QWidget& widget, std::optional<QPoint> point) {
  QTest::mouseMove(handle_of(widget), in_window(widget, point.value_or(widget.rect().center())));
  settle();
}

void leave(QWidget& widget) {
  QWidget* window = widget.window();
  // The widget's rectangle in window coordinates, used to avoid the corners it covers.
  const QRect area(in_window(widget, QPoint(0, 0)), widget.size());
  // One pixel in from each corner: QTest moves to the window's centre when
  // asked for (0, 0).
  const QRect frame = window->rect().adjusted(1, 1, -1, -1);
  QPoint outside(-1, -1);
  // The first frame corner outside the widget is used. If the widget covers all four, the pointer
  // goes to (-1, -1), just outside the window.
  for (const QPoint corner : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()}) {
    if (!area.contains(corner)) {
      outside = corner;
      break;
    }
  }
  QTest::mouseMove(handle_of(widget), outside);
  settle();
}

void shot(QWidget& root, std::string_view name) {
  const char* folder = std::getenv("ORVO_SHOTS");
  if (folder == nullptr || *folder == '\0') return;
  std::error_code ignored;
  // A folder that cannot be made is ignored here; the save then fails without failing the test.
  std::filesystem::create_directories(folder, ignored);
  const auto path = std::filesystem::path(folder) / (std::string(name) + ".png");
  root.grab().save(QString::fromStdString(path.string()), "PNG");
}

}  // namespace orvo::window::testing
