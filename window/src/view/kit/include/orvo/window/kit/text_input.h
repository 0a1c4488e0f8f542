#pragma once
// The kit's text input: a QLineEdit coloured through the palette, with a
// gold caret of its own and, when masked, an eye toggle that shows or hides
// the text.

#include <QLineEdit>
#include <QTimer>

class QAction;

namespace orvo::window {

class TextInput : public QLineEdit {
  Q_OBJECT

 public:
  explicit TextInput(const QString& placeholder, bool masked = false, QWidget* parent = nullptr);

  bool masked() const { return toggle_ != nullptr; }
  // The eye toggle of a masked input; null otherwise.
  QAction* toggle() const { return toggle_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void restart_blink();
  void flip_echo();
  void update_toggle_icon();

  QAction* toggle_ = nullptr;
  QTimer blink_;
  bool caret_on_ = true;
};

}  // namespace orvo::window
