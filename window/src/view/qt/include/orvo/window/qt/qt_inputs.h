#pragma once
// The ten text inputs as the kit's TextInput widgets, behind the Launcher's
// Inputs port. They live on a hidden holder; the window's frame borrows
// them onto its pages and gives them back, and only this object deletes one.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QPointer>

#include "orvo/window/core/ports.h"
#include "orvo/window/kit/text_input.h"

class QWidget;

namespace orvo::window {

// Focus and Blur come from the inputs' own focus events: a focus that moves
// because the window lost or regained activation (another window chosen, a
// popup) is no Blur and no Focus. focused() is the input that has the
// window's focus, also while the window is not active.
class QtInputs final : public Inputs {
 public:
  QtInputs();
  ~QtInputs() override;
  QtInputs(const QtInputs&) = delete;
  QtInputs& operator=(const QtInputs&) = delete;

  // objectName: the id's snake_case name ("sign_in_password").
  TextInput& widget(InputId id) const;
  // Takes the input back onto the hidden holder (from a page being torn down).
  void give_back(InputId id);
  QWidget& holder() const { return *holder_; }

  std::string text(InputId id) const override;
  void set_text(InputId id, std::string_view text) override;
  std::optional<InputId> focused() const override;
  void focus(InputId id) override;
  void listen(std::move_only_function<void(InputId, InputEvent)> listener) override;

  // Ours when the widget is one of the ten.
  std::optional<InputId> id_of(const QWidget* widget) const;

 private:
  using Listener = std::move_only_function<void(InputId, InputEvent)>;
  void send(InputId id, InputEvent event) const;

  class FocusWatch;

  std::unique_ptr<QWidget> holder_;
  std::unique_ptr<QObject> focus_watch_;
  // QWidget: a focus change may name an input while ~QWidget runs.
  std::array<QPointer<QWidget>, input_specs.size()> widgets_;
  std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
};

// "sign_in_account", "two_factor_code", ...
std::string_view input_name(InputId id);

}  // namespace orvo::window
