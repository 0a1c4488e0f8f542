#pragma once
// Helpers of the window tests. Link orvo_window_view_test_support (with
// NO_MAIN): its main sets the offscreen platform and a fresh 0700
// XDG_RUNTIME_DIR when unset, makes the QApplication, sets the caret steady
// (cursor flash time 0) and applies the theme. Pointer events go through the
// window handle, as a person's would, so layers and :hover apply.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QPoint>
#include <QString>

class QLineEdit;
class QWidget;

namespace orvo::window::testing {

// Lets queued events and posted calls run (two passes: a handler may post).
void settle();

// Shows `window`, makes it active and waits until it is exposed.
void show_window(QWidget& window);

// The visible widgets under `root` (root included) whose objectName is `id`.
std::vector<QWidget*> visible_widgets(QWidget& root, const QString& id);
// The one such widget; a test failure and null when there is none or more
// than one.
QWidget* visible(QWidget& root, const QString& id);
// The one such widget, else null, without a failure: for waits and probes.
QWidget* find_visible(QWidget& root, const QString& id);
// The first visible line edit under `root` with this placeholder, else null.
QLineEdit* visible_input(QWidget& root, const QString& placeholder);
// Types the text key by key through the window handle of `window`, as a
// person would (into whatever has the focus), and lets the events run.
void type_keys(QWidget& window, std::string_view text);

// One line per visible widget, in child order, two spaces per level; widgets
// with no `part`, objectName or text are skipped (their children are not):
//   part-or-class[#id] ["text" | placeholder="..."] [masked] [[shows]] [disabled]
//   and, where there is text: face (Cinzel or default) weight pixel-size colour
// e.g. `title#heading "SIGN IN" Cinzel 700 20px parchment`: the text's colour
// by its name in colour.h (colour_name), as #rrggbb when it has none. A
// painted widget states what it shows in its `shows` property, printed as
// the widget words it: `dot [dot #86b36a]`.
std::string describe(QWidget& root);

// The name of the one colour of colour.h with exactly this value, alpha
// included ("gold" for #EBAA4C); nothing when no colour has it, or when two
// share it: the value alone cannot say which of them the code meant.
std::optional<std::string_view> colour_name(const QColor& colour);

// The colour of the widget's own rendering at `point` (logical pixels).
QColor pixel(QWidget& widget, QPoint point);

// Presses and releases the left button at the widget's centre / at `point`.
void click(QWidget& widget);
void click_at(QWidget& widget, QPoint point);
// Moves the pointer onto the widget (its centre, or `point`) / off it.
void hover(QWidget& widget, std::optional<QPoint> point = std::nullopt);
void leave(QWidget& widget);

// With ORVO_SHOTS=DIR: `root` as DIR/name.png. Never a test gate.
void shot(QWidget& root, std::string_view name);

}  // namespace orvo::window::testing

// GoogleTest prints QStrings and QColors as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QColor& colour, std::ostream* out) { *out << colour.name(QColor::HexArgb).toStdString(); }
