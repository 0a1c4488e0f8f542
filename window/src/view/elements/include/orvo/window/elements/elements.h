#pragma once
// The element builders: a function of the element's name makes the widget,
// its setters bring it up to date in place. Colours come from the
// stylesheet's element rules (element_style.h) through the `part` property;
// fonts and cursors are set here.

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orvo/window/core/state.h"
#include "orvo/window/qt_text/qt_text.h"

class QLineEdit;
class QScrollArea;
class QSvgRenderer;
class QVBoxLayout;
class QBoxLayout;

namespace orvo::window {

class EmbeddedImage;
struct EmbeddedImages;

// Sets the property and repolishes that widget, only when the value changed
// (QSS reads a property at polish time). True when it changed.
bool set_prop(QWidget* widget, const char* name, const QVariant& value);
// The text as given, shown as written; no Qt::PlainText slip.
// "Cinzel" at the weight, or the application face, at a size in logical
// pixels.
QFont cinzel_font(int weight, int pixel_size);
QFont app_font(int pixel_size);
// A button label with "&" kept literal (not a mnemonic).
QString button_label(std::string_view text);

// One line, "…" at the end, line breaks drawn as spaces; yields its width.
class ElidedLabel : public QLabel {
 public:
  // UTF-16 code units: a text longer than this is cut to it (with "…")
  // before it is measured, far more than any line of the window shows.
  static constexpr qsizetype full_text_limit = 1'000;
  explicit ElidedLabel(QWidget* parent = nullptr);
  void set_full_text(const QString& text);
  const QString& full_text() const { return full_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();
  QString full_;
};

// Wraps at words, and inside a word longer than the line, so a long word
// never widens its column; minimum width 0, height for width.
class WrapLabel : public QLabel {
 public:
  explicit WrapLabel(const QString& text = {}, QWidget* parent = nullptr);
  void set_text(const QString& text);
  // At most `lines` lines (0: any number): a text that needs more is cut in
  // its middle with "…" until it fits, so its start and its end stay (a
  // sentence's subject and what to do; a long path in between loses its
  // middle). text() stays the whole text.
  void set_max_lines(int lines);
  // The text as drawn at the label's width.
  QString shown_text() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int natural_width() const;
  QString shown_at(int width) const;
  int line_count(const QString& text, int width) const;
  int max_lines_ = 0;
  // The last elision, kept: layouts ask for the height at one width often.
  struct Shown {
    QString text;
    QFont font;
    int width = -1;
    QString shown;
  };
  mutable Shown shown_;
  // The heights at the last two widths asked, kept: a page shown again, or
  // a layout done twice, lays no text out again.
  struct Height {
    QString text;
    QFont font;
    int max_lines = 0;
    int width = -1;
    int height = 0;
  };
  mutable std::array<Height, 2> heights_;
  mutable std::size_t next_height_ = 0;
};

// A painted image: cover (centre crop), contain, or stretched to the box;
// a raster or an SVG emblem; at an opacity.
class ImageBox : public QWidget {
 public:
  enum class Fit { Cover, Contain, Box };
  ImageBox(QString name, std::shared_ptr<const EmbeddedImage> image, Fit fit, QWidget* parent = nullptr);
  void set_image(QString name, std::shared_ptr<const EmbeddedImage> image);
  void set_opacity(double opacity);
  // Where the picture lands inside a box of that size.
  static QRectF placed(QSizeF picture, QSizeF box, Fit fit);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void state_shows();
  QString name_;
  std::shared_ptr<const EmbeddedImage> image_;
  Fit fit_;
  double opacity_ = 1.0;
};

// A painted circle: the status dot (7 × 7, 1 px edge) or a card's (8 × 8).
class Dot : public QWidget {
 public:
  Dot(int size, bool edge, QWidget* parent = nullptr);
  void set_fill(const QColor& fill);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_;
  bool edge_;
};

// A painted vertical gradient from `top` to `bottom` that takes no clicks
// (the glow of the form shell, the fade over the realm list).
class GradientBand : public QWidget {
 public:
  GradientBand(const char* part, QColor top, QColor bottom, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor top_;
  QColor bottom_;
};

QColor level_colour(ServiceLevel level);
QColor realm_dot_colour(proto::ListingStatus status);
const char* level_name(ServiceLevel level);
const char* status_name(proto::ListingStatus status);

// QFrame "panel": a column, margins 18, spacing 10.
QFrame* panel(QWidget* parent = nullptr);
void style_as_panel(QFrame& frame);
void set_gap(QWidget& widget, int gap);
void set_padding(QWidget& widget, int padding);

QLabel* heading(const QString& text, QWidget* parent = nullptr);

// QFrame "field": the label row (label, stretch, hint) above the input.
class LabelledField : public QFrame {
 public:
  LabelledField(const QString& label, QWidget* parent = nullptr);
  void set_input(QLineEdit* input);
  // Empty text: no hint.
  void set_hint(const QString& text, FieldState state);
  QLabel* hint() const { return hint_; }

 private:
  QLabel* hint_;
  QVBoxLayout* column_;
};
LabelledField* labelled_field(const QString& label, std::optional<std::pair<QString, FieldState>> hint = {},
                              QWidget* parent = nullptr);

// QPushButton "action": enabled with the hand and the button hover, disabled
// flat with the arrow and no hover.
class ActionButton : public QPushButton {
 public:
  ActionButton(std::string_view id, std::string_view label, bool enabled, int height, int pixel_size,
               QWidget* parent = nullptr);
  void set_label(std::string_view label);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void follow_enabled();
};
ActionButton* action_button(std::string_view id, std::string_view label, bool enabled, int height, int pixel_size,
                            QWidget* parent = nullptr);

// A flat gold QPushButton "link".
QPushButton* text_link(std::string_view id, std::string_view text, QWidget* parent = nullptr);

// QPushButton "title-button", 30 × 22, property `role`; the minimize one
// paints its bar.
enum class TitleRole { Minimize, Close };
class TitleButton : public QPushButton {
 public:
  TitleButton(std::string_view id, TitleRole role, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TitleRole role_;
};
TitleButton* title_button(std::string_view id, TitleRole role, QWidget* parent = nullptr);

Dot* status_dot(ServiceLevel level, QWidget* parent = nullptr);

// QFrame "message-card", property `kind`; hidden while the text is empty.
// Plain: the text alone; Success and Failure: a title above it.
class MessageCard : public QFrame {
 public:
  explicit MessageCard(QWidget* parent = nullptr);
  void set(MessageKind kind, std::string_view title, std::string_view text);

 private:
  QLabel* title_;
  WrapLabel* text_;
};
MessageCard* message_card(MessageKind kind, std::string_view title, std::string_view text, QWidget* parent = nullptr);

// A vertical scroll area whose viewport and content draw nothing, no frame,
// no horizontal bar; the content a column packed to the top.
QScrollArea* column_scroll_area(const char* id, int spacing, QWidget* parent = nullptr);
// The column of such an area (content added before its final stretch).
QVBoxLayout* scroll_column(QScrollArea& area);

}  // namespace orvo::window
