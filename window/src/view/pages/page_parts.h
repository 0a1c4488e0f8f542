#pragma once
// What the pages' files share: the small helpers of their widgets and the
// makers the factories call. Private to the pages.

#include <QString>

#include <initializer_list>
#include <string_view>

#include "orvo/window/core/state.h"
#include "orvo/window/frame/view_actions.h"
#include "orvo/window/pages/pages.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace orvo::window {

class ActionButton;
class WrapLabel;

namespace page_parts {

QString q(std::string_view text);

void on_click(QPushButton* button, const ViewActions& actions);

// The pages' plain texts come in four colours: the style sheet's
// QLabel[tone=...] rules give them, by the text's `tone` property.
enum class Tone { Parchment, ParchmentDim, Muted, GoldDim };

// A plain text at a size in one of the tones; a WrapLabel, since server
// and user texts may be long.
WrapLabel* text(const QString& content, int pixel_size, Tone tone, QWidget* parent = nullptr);

QVBoxLayout* column_of(QWidget& widget);

void set_paddings(QWidget& widget, int top_bottom, int left_right);

// A row holding the widgets at their own widths: at the left end, centred
// or at the right end.
enum class Align { Left, Centre, Right };
QWidget* row_of(std::initializer_list<QWidget*> children, Align align, int gap = 6);

// Cinzel draws no descenders, and its ascent leaves room for accents above
// the capitals: a one-line Cinzel text of our own gets a line box as high
// as its pixel size, the glyphs centred in it.
void hug_capitals(QLabel* label);

// The button's label and enabled state, set only when they change.
void set_button(ActionButton* button, std::string_view label, bool enabled);

void set_text(QLabel* label, const QString& content);

void set_shown(QWidget* widget, bool shown);

// The pieces, one file each; the form is null for a page without one.
PagePiece* new_footer(const ViewActions& actions);
PagePiece* new_home_body();
PagePiece* new_settings_body(const ViewActions& actions, const InputLookup& inputs);
PagePiece* new_form(LauncherPage page, const ViewActions& actions, const InputLookup& inputs);
PagePiece* new_kick_notice(const ViewActions& actions);

}  // namespace page_parts
}  // namespace orvo::window
