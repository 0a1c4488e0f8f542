/*
 * Makes the ten text inputs on a hidden holder and turns their signals and focus events into
 * InputEvents for a single listener. Return presses and text changes come from QLineEdit signals;
 * Focus and Blur come from the FocusWatch event filter, which ignores focus moves caused by window
 * activation or popups. The listener sits in a shared slot that the destructor empties before any
 * input goes. focused() and id_of() find an input by comparing widget pointers against the table
 * indexed by InputId.
 */
#include "orvo/window/qt/qt_inputs.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QWidget>

#include "orvo/window/qt_text/qt_text.h"

namespace orvo::window {
namespace {

// Indexed by InputId's numeric value, so its order has to follow the enum's; input_name reads it
// directly.
constexpr std::array<std::string_view, input_specs.size()> names{
    "sign_in_account", "sign_in_password", "sign_up_account", "email",           "password",
    "password_again",  "reset_email",      "reset_code",      "two_factor_code", "install_location",
};

}  // namespace

// Sees the inputs' focus events before they do.
class QtInputs::FocusWatch final : public QObject {
 public:
  explicit FocusWatch(QtInputs& inputs) : inputs_(inputs) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool in = event->type() == QEvent::FocusIn;
    // Every path returns false, so the input still handles its own focus event.
    if (!in && event->type() != QEvent::FocusOut) return false;
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    // Leaving the window (or a popup over it) keeps the focus in the window.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
    if (const auto id = inputs_.id_of(static_cast<QWidget*>(watched))) {
      inputs_.send(*id, in ? InputEvent::Focus : InputEvent::Blur);
    }
    return false;
  }

 private:
  QtInputs& inputs_;
};

std::string_view input_name(InputId id) { return names[static_cast<std::size_t>(id)]; }

QtInputs::QtInputs() : holder_(std::make_unique<QWidget>()), focus_watch_(std::make_unique<FocusWatch>(*this)) {
  holder_->setObjectName(QStringLiteral("input-holder"));
  holder_->hide();
  for (const InputSpec& spec : input_specs) {
    auto* input = new TextInput(qtext(spec.placeholder), spec.masked, holder_.get());
    input->setObjectName(qtext(input_name(spec.id)));
    const InputId id = spec.id;
    QObject::connect(input, &QLineEdit::returnPressed, input, [this, id] { send(id, InputEvent::Enter); });
    QObject::connect(input, &QLineEdit::textChanged, input, [this, id] { send(id, InputEvent::Changed); });
    input->installEventFilter(focus_watch_.get());
    // widgets_ is indexed by the spec's id, so each slot holds the input of that id, whatever
    // input_specs' order.
    widgets_[static_cast<std::size_t>(id)] = input;
  }
}

QtInputs::~QtInputs() {
  *listener_ = nullptr;
  // The listener is emptied just above and the filters come off here, before any input is deleted,
  // so focus events from dying inputs reach neither.
  for (auto& input : widgets_) {
    if (input) input->removeEventFilter(focus_watch_.get());
  }
  // A borrowed input still on a page is ours to delete, not the page's.
  for (auto& input : widgets_) {
    // Inputs still on the holder are left to holder_.reset(), which deletes them as its children;
    // QPointer skips any input already gone.
    if (input && input->parent() != holder_.get()) delete input.data();
  }
  holder_.reset();
}

TextInput& QtInputs::widget(InputId id) const {
  return static_cast<TextInput&>(*widgets_[static_cast<std::size_t>(id)]);
}

void QtInputs::give_back(InputId id) {
  TextInput& input = widget(id);
  input.setParent(holder_.get());
}

std::string QtInputs::text(InputId id) const { return widget(id).text().toStdString(); }

void QtInputs::set_text(InputId id, std::string_view text) { widget(id).setText(qtext(text)); }

std::optional<InputId> QtInputs::focused() const {
  if (const auto id = id_of(QApplication::focusWidget())) return id;
  // While another window is active the application has no focus widget,
  // yet the input keeps the window's focus (and gets it back on return).
  for (const InputSpec& spec : input_specs) {
    const QWidget* input = widgets_[static_cast<std::size_t>(spec.id)].data();
    // An input in the active window is skipped, since QApplication::focusWidget above already
    // answers for that window.
    if (input == nullptr || !input->isVisible() || input->window()->isActiveWindow()) continue;
    if (input->window()->focusWidget() == input) return spec.id;
  }
  return std::nullopt;
}

void QtInputs::focus(InputId id) { widget(id).setFocus(Qt::OtherFocusReason); }

void QtInputs::listen(std::move_only_function<void(InputId, InputEvent)> listener) { *listener_ = std::move(listener); }

std::optional<InputId> QtInputs::id_of(const QWidget* widget) const {
  if (widget == nullptr) return std::nullopt;
  for (const InputSpec& spec : input_specs) {
    const QWidget* ours = widgets_[static_cast<std::size_t>(spec.id)].data();
    if (ours == widget) return spec.id;
  }
  return std::nullopt;
}

void QtInputs::send(InputId id, InputEvent event) const {
  // An empty listener, whether never set or emptied by the destructor, drops the event.
  if (*listener_) (*listener_)(id, event);
}

}  // namespace orvo::window
