/*
 * Builds the sign-in, two-factor, sign-up and password-reset panels that sit beside the home
 * footer. FormPanel gives each panel the shared layout, attaches the launcher's input widgets by
 * InputId, wires buttons and links to the view actions, and keeps the hint list that update_hints
 * recolours. Each subclass lays out its widgets once in its constructor, and update_from then
 * reads the launcher state on every refresh to set button labels, enabled state, hints, the
 * message card and visibility. new_form picks the panel for a page and returns null for pages that
 * are not forms.
 */
#include "page_parts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

#include "orvo/window/core/account_checks.h"
#include "orvo/window/core/element_ids.h"
#include "orvo/window/core/launcher.h"
#include "orvo/window/elements/elements.h"
#include "orvo/window/kit/parts.h"
#include "orvo/window/model/view_model.h"

namespace orvo::window {

using namespace page_parts;

namespace {

// A masked input gets the eye toggle of the kit's input; a plain QLineEdit
// (the tests' inputs) one of its own.
void give_toggle(QLineEdit* input) {
  // The toggle property marks an input already given an eye, so a field attached twice keeps one
  // action.
  if (!input || input->property("toggle").toBool()) return;
  // The kit's TextInput has its own eye toggle, so it is skipped by class name.
  if (input->metaObject()->className() == QByteArrayLiteral("orvo::window::TextInput")) return;
  input->setProperty("toggle", true);
  auto* action = input->addAction(QIcon(), QLineEdit::TrailingPosition);
  // Each press flips between masked and plain text.
  QObject::connect(action, &QAction::triggered, input, [input] {
    input->setEchoMode(input->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
  });
}

class FormPanel : public PagePiece {
 public:
  // Wide panels get more spacing and even padding; narrow ones a tighter column.
  FormPanel(const ViewActions& actions, InputLookup inputs, bool wide) : actions_(actions), inputs_(std::move(inputs)) {
    style_as_panel(*this);
    QVBoxLayout* column = column_of(*this);
    if (wide) {
      column->setSpacing(14);
      set_padding(*this, 24);
    } else {
      column->setSpacing(10);
      set_paddings(*this, 18, 22);
    }
    // Not Maximum: that caps the panel at its size hint, which counts a
    // wrapped text as one line, so a two-line text squeezed the inputs and
    // pushed the button over the text below it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }

 protected:
  QVBoxLayout* column() { return column_of(*this); }
  void add(QWidget* widget) { column()->addWidget(widget); }

  // The input comes from the lookup by id, is moved into the field and shown; a lookup that
  // returns null leaves the field with only its label. A given hint is stored so update_hints can
  // colour it later.
  LabelledField* field(const char* label, InputId id, const char* hint = nullptr) {
    LabelledField* made = labelled_field(QString::fromUtf8(label));
    if (QLineEdit* input = this->input(id)) {
      // input_specs is indexed by the InputId's numeric value.
      const auto& spec = input_specs[static_cast<std::size_t>(id)];
      if (spec.masked) give_toggle(input);
      made->set_input(input);
      input->show();
    }
    if (hint) hints_.push_back({made, hint, id});
    add(made);
    return made;
  }

  ActionButton* button(const char* id, const char* label, int height, int size) {
    ActionButton* made = action_button(id, label, true, height, size);
    on_click(made, actions_);
    add(made);
    return made;
  }

  // Unlike button, a link is not added to the column: callers place it in a row.
  QPushButton* link(const char* id, const char* label) {
    QPushButton* made = text_link(id, label);
    on_click(made, actions_);
    return made;
  }

  // Must run in the constructor of any panel that calls update_card, as update_card dereferences
  // card_.
  void end_with_card() {
    card_ = message_card(MessageKind::Plain, "", "");
    add(card_);
  }

  void update_card(const LauncherState& state) {
    card_->set(state.message_kind, state.message_title, state.message_text);
  }

  // The hints' colours by the fields' checks.
  void update_hints(const Launcher& launcher, const std::function<bool(InputId)>& ok) {
    for (const Hint& hint : hints_) {
      hint.field->set_hint(QString::fromUtf8(hint.text), launcher.field_state(ok(hint.id), hint.id));
    }
  }

  std::string typed(const Launcher& launcher, InputId id) const { return launcher.input_text(id); }

  // Without a lookup no input can be attached, and field adds a bare label.
  QLineEdit* input(InputId id) const { return inputs_ ? inputs_(id) : nullptr; }

  // Only the Account busy state disables the form buttons and swaps their labels.
  static bool busy(const LauncherState& state) { return state.busy == BusyState::Account; }

  MessageCard* card_ = nullptr;

 private:
  struct Hint {
    LabelledField* field;
    // Points at the string literal given to field, which outlives the panel.
    const char* text;
    InputId id;
  };
  ViewActions actions_;
  InputLookup inputs_;
  std::vector<Hint> hints_;
};

// The sign-in page's box while the realm or its patch list cannot be read.
class ProblemBox final : public QFrame {
 public:
  ProblemBox() {
    set_part(this, part::realm_problem);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 11, 14, 11);
    column->setSpacing(4);
    title_ = text(QString(), 13, Tone::GoldDim, this);
    title_->setFont(cinzel_font(700, 13));
    error_ = text(QString(), 13, Tone::Parchment, this);
    retry_ = text(QString(), 12, Tone::Muted, this);
    for (QLabel* label : {static_cast<QLabel*>(title_), static_cast<QLabel*>(error_), static_cast<QLabel*>(retry_)}) {
      column->addWidget(label);
    }
  }
  // Hides the box for nullopt and returns before the labels are touched, so they keep their last
  // texts while hidden.
  void show_box(const std::optional<RealmProblemBox>& box) {
    set_shown(this, box.has_value());
    if (!box) return;
    title_->set_text(q(box->title));
    error_->set_text(q(box->error));
    retry_->set_text(q(box->retry));
  }

 private:
  WrapLabel* title_;
  WrapLabel* error_;
  WrapLabel* retry_;
};

class SignInForm final : public FormPanel {
 public:
  SignInForm(const ViewActions& actions, InputLookup inputs) : FormPanel(actions, std::move(inputs), true) {
    add(heading(QStringLiteral("SIGN IN")));
    field("Account name", InputId::SignInAccount);
    field("Password", InputId::SignInPassword);
    // The negative spacing pulls the "Forgot your password?" row up towards the password field.
    column()->addSpacing(-6);
    add(row_of({link(element_id::to_reset, "Forgot your password?")}, Align::Right));
    enter_ = button(element_id::sign_in, "Enter", 50, 20);
    auto* question = text(QStringLiteral("New to Orvo?"), 13, Tone::Muted);
    question->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    add(row_of({question, link(element_id::to_sign_up, "Create an account")}, Align::Centre));
    end_with_card();
    box_ = new ProblemBox();
    add(box_);
  }
  void update_from(const Launcher& launcher) override {
    const LauncherState& state = launcher.state();
    set_button(enter_, busy(state) ? "Signing in..." : "Enter", !busy(state));
    update_card(state);
    box_->show_box(realm_problem_box(state));
  }

 private:
  ActionButton* enter_;
  ProblemBox* box_;
};

// The trust row: one clickable row, box and texts.
class TrustRow final : public QFrame {
 public:
  // The click callback is copied from the actions; the row only reports clicks, and its tick comes
  // back through set_ticked from the launcher state.
  TrustRow(const ViewActions& actions, QLineEdit* code) : click_(actions.click) {
    setObjectName(qtext(element_id::trust_device));
    setCursor(Qt::PointingHandCursor);
    // A click on the row would give the focus to the nearest parent that
    // takes one (the form's scroll area), where Return does nothing: the
    // row hands it to the code field, so ticking the box between typing the
    // code and pressing Return keeps Return submitting.
    if (code != nullptr) {
      setFocusPolicy(Qt::ClickFocus);
      setFocusProxy(code);
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    box_ = new QLabel(this);
    set_part(box_, part::trust_box);
    box_->setTextFormat(Qt::PlainText);
    box_->setFixedSize(18, 18);
    box_->setAlignment(Qt::AlignCenter);
    box_->setFont(app_font(14));
    QFont bold = box_->font();
    bold.setWeight(QFont::Bold);
    box_->setFont(bold);
    auto* box_column = new QVBoxLayout();
    box_column->setContentsMargins(0, 1, 0, 0);
    box_column->addWidget(box_);
    box_column->addStretch(1);
    row->addLayout(box_column);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(text(QStringLiteral("Trust this device for 30 days"), 13, Tone::ParchmentDim, this));
    texts->addWidget(text(QStringLiteral("No code here until then. Not on a shared computer."), 11, Tone::Muted, this));
    row->addLayout(texts, 1);
    // force draws the empty box although ticked_ already starts false, which the early return
    // would otherwise skip.
    set_ticked(false, true);
  }
  void set_ticked(bool ticked, bool force = false) {
    if (ticked == ticked_ && !force) return;
    ticked_ = ticked;
    box_->setText(ticked ? QStringLiteral("\u2713") : QString());
    set_prop(box_, "ticked", ticked);
  }

 protected:
  // Counts only a left release inside the row, so a press dragged off the row does nothing.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && click_) {
      click_(element_id::trust_device);
    }
  }
  // Accepting the press makes Qt deliver the matching release to this row.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }

 private:
  std::function<void(std::string_view)> click_;
  QLabel* box_;
  bool ticked_ = false;
};

class TwoFactorForm final : public FormPanel {
 public:
  TwoFactorForm(const ViewActions& actions, InputLookup inputs) : FormPanel(actions, std::move(inputs), true) {
    add(heading(QStringLiteral("TWO-FACTOR SIGN-IN")));
    who_ = text(QString(), 13, Tone::Parchment);
    add(who_);
    field("Code", InputId::TwoFactorCode, "6 digits, or a recovery code");
    trust_ = new TrustRow(actions, input(InputId::TwoFactorCode));
    add(trust_);
    enter_ = button(element_id::send_code, "Enter", 50, 20);
    add(text(QStringLiteral("Lost your phone? A recovery code goes in the same field, once each."), 12, Tone::Muted));
    add(row_of({link(element_id::code_to_sign_in, "Back to sign in")}, Align::Centre));
    end_with_card();
  }
  void update_from(const Launcher& launcher) override {
    const LauncherState& state = launcher.state();
    // Without two-factor state the account name reads empty.
    const std::string account = state.two_factor ? state.two_factor->account : std::string();
    who_->set_text(q("Signing in as " + account + ". Enter the code your authenticator app shows for Orvo."));
    // Both the two-factor state and its trust flag must be set for the box to show ticked.
    trust_->set_ticked(state.two_factor && state.two_factor->trust);
    update_hints(launcher, [&](InputId id) { return two_factor_code_ok(typed(launcher, id)); });
    set_button(enter_, busy(state) ? "Checking..." : "Enter", !busy(state));
    update_card(state);
  }

 private:
  WrapLabel* who_;
  TrustRow* trust_;
  ActionButton* enter_;
};

class SignUpForm final : public FormPanel {
 public:
  SignUpForm(const ViewActions& actions, InputLookup inputs) : FormPanel(actions, std::move(inputs), false) {
    add(heading(QStringLiteral("CREATE YOUR ACCOUNT")));
    field("Account name", InputId::SignUpAccount, "3-24 letters, digits, _ -");
    field("Email", InputId::Email, "for a password reset");
    field("Password", InputId::Password, "8 characters or more");
    field("Password again", InputId::PasswordAgain, "the same again");
    create_ = button(element_id::sign_up, "Create account", 48, 18);
    auto* question = text(QStringLiteral("Have an account?"), 13, Tone::Muted);
    question->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    add(row_of({question, link(element_id::to_sign_in, "Sign in")}, Align::Centre));
    end_with_card();
  }
  void update_from(const Launcher& launcher) override {
    const LauncherState& state = launcher.state();
    const SignUpChecks checks = launcher.check_sign_up_fields();
    update_hints(launcher, [&](InputId id) {
      switch (id) {
        case InputId::SignUpAccount: return checks.account_ok;
        case InputId::Email: return checks.email_ok;
        case InputId::Password: return checks.password_ok;
        // Every other id with a hint here is PasswordAgain, so the default branch is its check.
        default: return checks.again_ok;
      }
    });
    set_button(create_, busy(state) ? "Making your account..." : "Create account", !busy(state));
    update_card(state);
  }

 private:
  ActionButton* create_;
};

class ResetForm final : public FormPanel {
 public:
  ResetForm(const ViewActions& actions, InputLookup inputs) : FormPanel(actions, std::move(inputs), false) {
    add(heading(QStringLiteral("RESET YOUR PASSWORD")));
    field("Email of your account", InputId::ResetEmail);
    send_ = button(element_id::send_code, "Mail me a code", 46, 17);
    // The reset form reuses the Password and PasswordAgain inputs, which is why
    // check_sign_up_fields supplies their checks below.
    second_ = {field("Code", InputId::ResetCode, "8 letters and digits"),
               field("New password", InputId::Password, "8 characters or more"),
               field("New password again", InputId::PasswordAgain, "the same again")};
    set_ = button(element_id::set_password, "Set password", 46, 17);
    resend_ = link(element_id::resend, "Send another code");
    back_ = link(element_id::reset_to_sign_in, "Back to sign in");
    // The bottom row's items are stretch 0, resend 1, stretch 2, back 3 and stretch 4; setStretch
    // below addresses these positions.
    auto* bottom = new QWidget();
    bottom_ = new QHBoxLayout(bottom);
    bottom_->setContentsMargins(0, 0, 0, 0);
    bottom_->addStretch(1);
    bottom_->addWidget(resend_);
    bottom_->addStretch(1);
    bottom_->addWidget(back_);
    bottom_->addStretch(1);
    add(bottom);
    end_with_card();
  }
  void update_from(const Launcher& launcher) override {
    const LauncherState& state = launcher.state();
    // code_sent switches the form from its first step (the email and send button) to its second
    // (code, new passwords, set button and resend link).
    const bool sent = state.code_sent;
    set_shown(send_, !sent);
    for (QWidget* widget : second_) set_shown(widget, sent);
    set_shown(set_, sent);
    set_shown(resend_, sent);
    // Sent: the two links at both ends; else "Back to sign in" centred,
    // with as much stretch on its left as on its right (a hidden link
    // leaves the stretch beside it, so only the middle one may stay).
    bottom_->setStretch(0, 0);
    bottom_->setStretch(2, 1);
    // Sent: stretches 0, 1, 0 put resend at the left end and back at the right. Not sent: 0, 1, 1
    // with resend hidden, so back sits centred between two equal stretches.
    bottom_->setStretch(4, sent ? 0 : 1);
    // Hints are recoloured only while the second step's fields are shown.
    if (sent) {
      const SignUpChecks checks = launcher.check_sign_up_fields();
      update_hints(launcher, [&](InputId id) {
        if (id == InputId::ResetCode) return reset_code_ok(typed(launcher, id));
        return id == InputId::Password ? checks.password_ok : checks.again_ok;
      });
    }
    set_button(send_, busy(state) ? "Sending..." : "Mail me a code", !busy(state));
    set_button(set_, busy(state) ? "Setting..." : "Set password", !busy(state));
    update_card(state);
  }

 private:
  ActionButton* send_;
  std::array<LabelledField*, 3> second_{};
  ActionButton* set_;
  QPushButton* resend_;
  QPushButton* back_;
  QHBoxLayout* bottom_;
};

}  // namespace

PagePiece* page_parts::new_form(LauncherPage page, const ViewActions& actions, const InputLookup& inputs) {
  switch (page) {
    case LauncherPage::SignIn: return new SignInForm(actions, inputs);
    case LauncherPage::TwoFactorSignIn: return new TwoFactorForm(actions, inputs);
    case LauncherPage::SignUp: return new SignUpForm(actions, inputs);
    case LauncherPage::Reset: return new ResetForm(actions, inputs);
    // Home and Settings are not form pages, so they get no panel.
    case LauncherPage::Home:
    case LauncherPage::SettingsPage: break;
  }
  return nullptr;
}

}  // namespace orvo::window
