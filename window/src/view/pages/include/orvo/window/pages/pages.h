#pragma once
// What goes into the frame's shells: the footer (the go bar), the bodies of
// Home and SettingsPage, the four form panels and the kick notice, each a
// PagePiece brought up to date from the Launcher at every draw.

#include <QWidget>

#include <functional>

#include "orvo/window/core/state.h"
#include "orvo/window/frame/view_actions.h"

class QLineEdit;

namespace orvo::window {

// "progress-track": the track, and its fill at `fraction` of the track's
// width with a gradient of its own over the fill's width.
class ProgressTrack : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double fraction READ fraction WRITE set_fraction)

 public:
  explicit ProgressTrack(QWidget* parent = nullptr);
  double fraction() const { return fraction_; }
  void set_fraction(double fraction);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double fraction_ = 0.0;
};

// The text inputs by id; the form panels put them into their fields.
using InputLookup = std::function<QLineEdit*(InputId)>;

// footer, body(Home | SettingsPage), form(the four form pages), notice.
PageFactories launcher_pages(const ViewActions& actions, const InputLookup& inputs);

}  // namespace orvo::window
