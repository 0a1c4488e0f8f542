#pragma once
// The two service-status rows with their own tip popup.

#include <QFrame>

#include <array>

#include "orvo/window/core/state.h"

class QLabel;

namespace orvo::window {

class Dot;

// Copies of both statuses as the row last drew them.
struct StatusTip {
  std::string login_text;
  ServiceLevel login_level = ServiceLevel::Checking;
  std::string realm_manager_text;
  ServiceLevel realm_manager_level = ServiceLevel::Checking;
  friend bool operator==(const StatusTip&, const StatusTip&) = default;
};

// The tip's content: a column of width 290 with both sections.
QFrame* status_tip_render(const StatusTip& tip, QWidget* parent = nullptr);

// Where a tip of `size` goes for the pointer at `pointer`: below and right
// of it; left of it where the right side has no room, above it where the
// bottom has none; always inside `bounds` when it fits there.
QRect tip_place(QPoint pointer, QSize size, QRect bounds);

// "system-status". On a tool-tip event it shows its own popup (never
// QToolTip, so the tip is drawn by our builder) inside the row's window;
// hidden on leave, on hide and with the row.
class StatusRow : public QFrame {
 public:
  explicit StatusRow(QWidget* parent = nullptr);
  void show_statuses(const ServiceStatus& login, const ServiceStatus& realm_manager);
  const StatusTip& tip() const { return tip_; }
  // The popup while it shows, else nullptr.
  QWidget* popup() const;

 protected:
  bool event(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void open_popup(QPoint global);
  void close_popup();
  std::array<Dot*, 2> dots_{};
  std::array<QLabel*, 2> labels_{};
  StatusTip tip_;
  QFrame* popup_ = nullptr;
};

}  // namespace orvo::window
