#include "orvo/window/view/pages.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <memory>

#include "orvo/window/account_checks.h"
#include "orvo/window/launcher.h"
#include "orvo/window/view/colour.h"
#include "orvo/window/view/elements.h"
#include "orvo/window/view/patch_notes.h"
#include "orvo/window/view/view_model.h"

namespace orvo::window {

namespace {

QString q(std::string_view text) { return qtext(text); }

void on_click(QPushButton* button, const ViewActions& actions) {
  QObject::connect(button, &QPushButton::clicked, button, [click = actions.click, button] {
    if (click) click(button->objectName().toStdString());
  });
}

// A plain text at a size in one of the literal colours; a WrapLabel, since
// server and user texts may be long.
WrapLabel* text(const QString& content, int pixel_size, std::string_view hex, QWidget* parent = nullptr) {
  auto* label = new WrapLabel(content, parent);
  label->setFont(app_font(pixel_size));
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(qss_colour(hex)));
  return label;
}

QVBoxLayout* column_of(QWidget& widget) { return static_cast<QVBoxLayout*>(widget.layout()); }

void set_paddings(QWidget& widget, int top_bottom, int left_right) {
  widget.layout()->setContentsMargins(left_right, top_bottom, left_right, top_bottom);
}

// A row holding the widgets at their own widths: at the left end, centred
// or at the right end.
enum class Align { Left, Centre, Right };
QWidget* row_of(std::initializer_list<QWidget*> children, Align align, int gap = 6) {
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(gap);
  if (align != Align::Left) layout->addStretch(1);
  for (QWidget* child : children) layout->addWidget(child);
  if (align != Align::Right) layout->addStretch(1);
  return row;
}

// Cinzel draws no descenders, and its ascent leaves room for accents above
// the capitals: a one-line Cinzel text of our own gets a line box as high
// as its pixel size, the glyphs centred in it.
void hug_capitals(QLabel* label) {
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setFixedHeight(label->font().pixelSize());
}

// The button's label and enabled state, set only when they change.
void set_button(ActionButton* button, std::string_view label, bool enabled) {
  button->set_label(label);
  if (button->isEnabled() != enabled) button->setEnabled(enabled);
}

void set_text(QLabel* label, const QString& content) {
  if (auto* wrap = dynamic_cast<WrapLabel*>(label)) return wrap->set_text(content);
  if (label->text() != content) label->setText(content);
}

void set_shown(QWidget* widget, bool shown) {
  if (widget->isVisibleTo(widget->parentWidget()) != shown) widget->setVisible(shown);
}

// --- the footer ---------------------------------------------------------------

class Footer final : public PagePiece {
 public:
  explicit Footer(const ViewActions& actions) {
    setProperty("part", QStringLiteral("footer"));
    setStyleSheet(QStringLiteral(
        "QFrame[part=\"footer\"] { background: rgba(0, 0, 0, 192); border: none; border-top: 1px solid #534A38; }"
        "QLabel[part=\"status-line\"] { color: #E6DCC6; background: transparent; }"
        "QLabel[part=\"status-line\"][alarm=\"true\"] { color: #DB5A3C; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(22);
    auto* left = new QWidget(this);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    // Centred between two stretches: a column as high as the go button
    // would otherwise spread its items apart when the bar is hidden.
    column->addStretch(1);
    status_ = new WrapLabel(QString(), left);
    status_->setProperty("part", QStringLiteral("status-line"));
    status_->setFont(app_font(14));
    column->addWidget(status_);
    track_ = new ProgressTrack(left);
    column->addWidget(track_);
    // The second action's row keeps its height while no link shows, so the
    // status line and the bar stay where they are when the window turns
    // busy.
    links_ = new QWidget(left);
    auto* links = new QHBoxLayout(links_);
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(0);
    not_now_ = text_link("not-now", "Not now", links_);
    check_updates_ = text_link("check-updates", "Check for updates", links_);
    for (QPushButton* link : {not_now_, check_updates_}) {
      on_click(link, actions);
      links->addWidget(link);
      link->hide();
    }
    links->addStretch(1);
    QSizePolicy kept = links_->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    links_->setSizePolicy(kept);
    column->addWidget(links_);
    column->addStretch(1);
    // As high as a one-line status, the bar and the link with their gaps in
    // every state, so the footer (and the panels' bottom edge above it)
    // keeps one height while the bar comes and goes; a longer status still
    // grows it.
    left->setMinimumHeight(status_->heightForWidth(QWIDGETSIZE_MAX) + 9 + track_->height() + 9 +
                           check_updates_->sizeHint().height());
    QSizePolicy grow(QSizePolicy::Ignored, QSizePolicy::Preferred);
    grow.setHorizontalStretch(1);
    left->setSizePolicy(grow);
    row->addWidget(left, 1);
    go_ = action_button("go", "...", false, 58, 24, this);
    go_->setFixedWidth(220);
    on_click(go_, actions);
    row->addWidget(go_, 0, Qt::AlignVCenter);
  }

  void update_from(const Launcher& launcher) override {
    const FooterView view = footer_view(footer_input(launcher));
    set_button(go_, view.go_label, view.go_enabled);
    status_->set_text(q(view.status));
    set_prop(status_, "alarm", view.status_colour == alarm_colour);
    set_shown(track_, view.bar_shown);
    track_->set_fraction(view.fraction);
    const bool not_now = view.second && view.second->id == "not-now";
    const bool check_updates = view.second && view.second->id == "check-updates";
    set_shown(not_now_, not_now);
    set_shown(check_updates_, check_updates);
    set_shown(links_, not_now || check_updates);
  }

 private:
  WrapLabel* status_;
  ProgressTrack* track_;
  QWidget* links_;
  QPushButton* not_now_;
  QPushButton* check_updates_;
  ActionButton* go_;
};

// --- the home body --------------------------------------------------------------

class HomeBody final : public PagePiece {
 public:
  HomeBody() {
    style_as_panel(*this);
    setMinimumSize(0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QVBoxLayout* column = column_of(*this);
    column->addWidget(heading(QStringLiteral("PATCH NOTES"), this));
    notes_ = new PatchNotesList(this);
    column->addWidget(notes_, 1);
    placeholder_ = text(QString(), 13, "#8C7E66", this);
    placeholder_->setProperty("part", QStringLiteral("patch-notes-placeholder"));
    column->addWidget(placeholder_);
  }

  void update_from(const Launcher& launcher) override {
    const LauncherState& state = launcher.state();
    notes_->show(state.versions);
    set_shown(placeholder_, !state.versions);
    placeholder_->set_text(q(patch_notes_placeholder(state)));
  }

 private:
  PatchNotesList* notes_;
  WrapLabel* placeholder_;
};

// --- the settings panel ---------------------------------------------------------

class SettingsBody final : public PagePiece {
 public:
  SettingsBody(const ViewActions& actions, const InputLookup& inputs) {
    setMinimumSize(0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = column_scroll_area("settings", 14, this);
    scroll->setProperty("part", QStringLiteral("panel"));
    scroll->setStyleSheet(QStringLiteral("QScrollArea#settings { background: #150F0C; border: 1px solid #534A38; "
                                         "border-radius: 4px; }"));
    scroll->setMinimumSize(0, 0);
    outer->addWidget(scroll);
    QVBoxLayout* column = scroll_column(*scroll);
    column->setContentsMargins(18, 18, 18, 18);
    // The whole panel fits the window's fixed size without a scroll bar:
    // the room comes from the input's padding (ours, not the layout's) and
    // from the Cinzel texts' line boxes, never from a gap or size of the
    // layout itself. Longer texts still make it scroll.
    scroll->setStyleSheet(scroll->styleSheet() + QStringLiteral(" QLineEdit { padding: 2px 8px; }"));
    auto add = [column](QWidget* widget) {
      if (widget->property("part") == QStringLiteral("heading")) hug_capitals(static_cast<QLabel*>(widget));
      column->insertWidget(column->count() - 1, widget);
    };
    // A 6 px spacer is an item of the 14 px gap column, so 14 more lie on
    // one of its sides; Qt puts no spacing beside a spacing item.
    auto spacer = [column] { column->insertSpacing(column->count() - 1, 6 + 14); };

    add(heading(QStringLiteral("INSTALL LOCATION")));
    auto* location = new QWidget();
    auto* location_row = new QHBoxLayout(location);
    location_row->setContentsMargins(0, 0, 0, 0);
    location_row->setSpacing(10);
    LabelledField* field = labelled_field(QStringLiteral("Orvo is installed in"));
    for (QLabel* label : field->findChildren<QLabel*>())
      if (label->property("part") == QStringLiteral("field-label")) hug_capitals(label);
    if (inputs) field->set_input(inputs(InputId::InstallLocation));
    location_row->addWidget(field, 1, Qt::AlignBottom);
    ActionButton* browse = action_button("browse", "Browse", true, 34, 12);
    on_click(browse, actions);
    location_row->addWidget(browse, 0, Qt::AlignBottom);
    add(location);
    add(text(QStringLiteral("A new location starts a new install there, or takes up one already there."), 12,
             "#8C7E66"));
    version_ = text(QString(), 13, "#E6DCC6");
    add(version_);
    spacer();
    add(heading(QStringLiteral("VERIFY")));
    add(text(QStringLiteral("Checks every file of the game and downloads again any that is broken or missing."), 13,
             "#8C7E66"));
    repair_ = action_button("repair", "Verify & repair", false, 36, 13);
    on_click(repair_, actions);
    add(row_of({repair_}, Align::Left));
    spacer();
    add(heading(QStringLiteral("UPDATES")));
    add(text(q(launcher_build_line()), 13, "#8C7E66"));
    look_ = action_button("look", "Check for updates", false, 36, 13);
    on_click(look_, actions);
    add(row_of({look_}, Align::Left));
  }

  void update_from(const Launcher& launcher) override {
    const LauncherState& state = launcher.state();
    const bool idle = state.busy == BusyState::Idle;
    version_->set_text(q(settings_version_line(state)));
    set_button(repair_, state.busy == BusyState::Verifying ? "Verifying..." : "Verify & repair",
               idle && state.versions.has_value());
    set_button(look_, state.busy == BusyState::Checking ? "Checking..." : "Check for updates", idle);
  }

 private:
  WrapLabel* version_;
  ActionButton* repair_;
  ActionButton* look_;
};

// --- the form panels ------------------------------------------------------------

// A masked input gets the eye toggle of the kit's input; a plain QLineEdit
// (the tests' inputs) one of its own.
void give_toggle(QLineEdit* input) {
  if (!input || input->property("toggle").toBool()) return;
  if (input->metaObject()->className() == QByteArrayLiteral("orvo::window::TextInput")) return;
  input->setProperty("toggle", true);
  auto* action = input->addAction(QIcon(), QLineEdit::TrailingPosition);
  QObject::connect(action, &QAction::triggered, input, [input] {
    input->setEchoMode(input->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
  });
}

class FormPanel : public PagePiece {
 public:
  FormPanel(const ViewActions& actions, InputLookup inputs, bool wide)
      : actions_(actions), inputs_(std::move(inputs)) {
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

  LabelledField* field(const char* label, InputId id, const char* hint = nullptr) {
    LabelledField* made = labelled_field(QString::fromUtf8(label));
    QLineEdit* input = inputs_ ? inputs_(id) : nullptr;
    if (input) {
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

  QPushButton* link(const char* id, const char* label) {
    QPushButton* made = text_link(id, label);
    on_click(made, actions_);
    return made;
  }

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

  std::string typed(const Launcher& launcher, InputId id) const {
    return launcher.ports().inputs.text(id);
  }

  static bool busy(const LauncherState& state) { return state.busy == BusyState::Account; }

  MessageCard* card_ = nullptr;

 private:
  struct Hint {
    LabelledField* field;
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
    setProperty("part", QStringLiteral("realm-problem"));
    setStyleSheet(QStringLiteral("QFrame[part=\"realm-problem\"] { background: rgba(42, 30, 8, 208); border: none; "
                                 "border-left: 2px solid #9F926B; border-radius: 3px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 11, 14, 11);
    column->setSpacing(4);
    title_ = text(QString(), 13, "#9F926B", this);
    title_->setFont(cinzel_font(700, 13));
    error_ = text(QString(), 13, "#E6DCC6", this);
    retry_ = text(QString(), 12, "#8C7E66", this);
    for (QLabel* label : {static_cast<QLabel*>(title_), static_cast<QLabel*>(error_), static_cast<QLabel*>(retry_)}) {
      column->addWidget(label);
    }
  }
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
    column()->addSpacing(-6);
    add(row_of({link("to-reset", "Forgot your password?")}, Align::Right));
    enter_ = button("sign-in", "Enter", 50, 20);
    auto* question = text(QStringLiteral("New to Orvo?"), 13, "#8C7E66");
    question->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    add(row_of({question, link("to-sign-up", "Create an account")}, Align::Centre));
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
  explicit TrustRow(const ViewActions& actions) : click_(actions.click) {
    setObjectName(QStringLiteral("trust-device"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    box_ = new QLabel(this);
    box_->setProperty("part", QStringLiteral("trust-box"));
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
    texts->addWidget(text(QStringLiteral("Trust this device for 30 days"), 13, "#BEB4A0", this));
    texts->addWidget(text(QStringLiteral("No code here until then. Not on a shared computer."), 11, "#8C7E66", this));
    row->addLayout(texts, 1);
    set_ticked(false, true);
  }
  void set_ticked(bool ticked, bool force = false) {
    if (ticked == ticked_ && !force) return;
    ticked_ = ticked;
    box_->setText(ticked ? QStringLiteral("\u2713") : QString());
    box_->setStyleSheet(QStringLiteral("background: #0E0907; border: 1px solid %1; border-radius: 2px; color: #EBAA4C;")
                            .arg(ticked ? QStringLiteral("#9F926B") : QStringLiteral("#534A38")));
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && click_) {
      click_("trust-device");
    }
  }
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
    who_ = text(QString(), 13, "#E6DCC6");
    add(who_);
    field("Code", InputId::TwoFactorCode, "6 digits, or a recovery code");
    trust_ = new TrustRow(actions);
    add(trust_);
    enter_ = button("send-code", "Enter", 50, 20);
    add(text(QStringLiteral("Lost your phone? A recovery code goes in the same field, once each."), 12, "#8C7E66"));
    add(row_of({link("code-to-sign-in", "Back to sign in")}, Align::Centre));
    end_with_card();
  }
  void update_from(const Launcher& launcher) override {
    const LauncherState& state = launcher.state();
    const std::string account = state.two_factor ? state.two_factor->account : std::string();
    who_->set_text(q("Signing in as " + account + ". Enter the code your authenticator app shows for Orvo."));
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
    create_ = button("sign-up", "Create account", 48, 18);
    auto* question = text(QStringLiteral("Have an account?"), 13, "#8C7E66");
    question->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    add(row_of({question, link("to-sign-in", "Sign in")}, Align::Centre));
    end_with_card();
  }
  void update_from(const Launcher& launcher) override {
    const LauncherState& state = launcher.state();
    const SignUpChecks checks = launcher.check_sign_up_fields();
    update_hints(launcher, [&](InputId id) {
      switch (id) {
        case InputId::SignUpAccount:
          return checks.account_ok;
        case InputId::Email:
          return checks.email_ok;
        case InputId::Password:
          return checks.password_ok;
        default:
          return checks.again_ok;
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
    send_ = button("send-code", "Mail me a code", 46, 17);
    second_ = {field("Code", InputId::ResetCode, "8 letters and digits"),
               field("New password", InputId::Password, "8 characters or more"),
               field("New password again", InputId::PasswordAgain, "the same again")};
    set_ = button("set-password", "Set password", 46, 17);
    resend_ = link("resend", "Send another code");
    back_ = link("reset-to-sign-in", "Back to sign in");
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
    bottom_->setStretch(4, sent ? 0 : 1);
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

// --- the kick notice ------------------------------------------------------------

// Over every page: takes every press, release and wheel turn, and the
// keyboard's focus while it shows, so nothing beneath reacts.
class KickNoticeOverlay final : public PagePiece {
 public:
  explicit KickNoticeOverlay(const ViewActions& actions) {
    setObjectName(QStringLiteral("notice"));
    setProperty("part", QStringLiteral("notice"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QFrame#notice { background: rgba(0, 0, 0, 184); border: none; }"));
    auto* centre = new QVBoxLayout(this);
    centre->setContentsMargins(0, 0, 0, 0);
    card_ = panel(this);
    card_->setObjectName(QStringLiteral("notice-card"));
    card_->setStyleSheet(QStringLiteral("QFrame#notice-card { background: #150F0C; border: 1px solid #AE4B13; "
                                        "border-left-width: 2px; border-radius: 4px; }"));
    card_->setFixedWidth(460);
    set_gap(*card_, 14);
    set_padding(*card_, 26);
    heading_ = heading(QString(), card_);
    column_of(*card_)->addWidget(heading_);
    lines_ = new QVBoxLayout();
    lines_->setSpacing(14);
    column_of(*card_)->addLayout(lines_);
    ActionButton* go_on = action_button("notice-continue", "Continue", true, 42, 16);
    on_click(go_on, actions);
    end_ = row_of({go_on}, Align::Right);
    end_->layout()->setContentsMargins(0, 6, 0, 0);
    column_of(*card_)->addWidget(end_);
    centre->addWidget(card_, 0, Qt::AlignCenter);
  }

  void update_from(const Launcher& launcher) override {
    const auto& notice = launcher.state().notice;
    if (!notice) return;
    const NoticeTexts texts = notice_texts(*notice, launcher.ports().clock.unix_now());
    set_text(heading_, q(texts.heading));
    while (labels_.size() < texts.lines.size()) {
      labels_.push_back(text(QString(), 14, "#E6DCC6", card_));
      // Before "Continue" among the card's children too, as a screen reader
      // reads them.
      labels_.back()->stackUnder(end_);
      lines_->addWidget(labels_.back());
    }
    for (std::size_t i = 0; i < labels_.size(); ++i) {
      const bool used = i < texts.lines.size();
      set_shown(labels_[i], used);
      if (used) labels_[i]->set_text(q(texts.lines[i]));
    }
    if (!hasFocus() && isVisible()) setFocus(Qt::OtherFocusReason);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    PagePiece::showEvent(event);
    setFocus(Qt::OtherFocusReason);
  }
  void hideEvent(QHideEvent* event) override {
    PagePiece::hideEvent(event);
    // After "Continue" no input has the focus.
    if (QWidget* focused = window()->focusWidget(); focused && focused != this) focused->clearFocus();
    clearFocus();
  }
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
  void wheelEvent(QWheelEvent* event) override { event->accept(); }
  void keyPressEvent(QKeyEvent* event) override { event->accept(); }
  void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }
  bool focusNextPrevChild(bool) override { return true; }

 private:
  QFrame* card_;
  QLabel* heading_;
  QVBoxLayout* lines_;
  QWidget* end_;
  std::vector<WrapLabel*> labels_;
};

}  // namespace

// --- the track ----------------------------------------------------------------

ProgressTrack::ProgressTrack(QWidget* parent) : QWidget(parent) {
  setProperty("part", QStringLiteral("progress-track"));
  setProperty("shows", QStringLiteral("fill 0"));
  setFixedHeight(10);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressTrack::set_fraction(double fraction) {
  if (fraction == fraction_) return;
  fraction_ = fraction;
  setProperty("shows", QStringLiteral("fill %1").arg(fraction, 0, 'g', 4));
  update();
}

void ProgressTrack::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(colour(colours::kBorder), 1));
  painter.setBrush(colour(colours::kBackground));
  painter.drawRoundedRect(track, 5, 5);
  // The fill lies inside the 1 px border, so the border stays whole at
  // every fraction; its corners follow the border's inner curve.
  const QRectF inner = QRectF(rect()).adjusted(1, 1, -1, -1);
  const double width = std::clamp(fraction_, 0.0, 1.0) * inner.width();
  if (width <= 0.0) return;
  const QRectF fill(inner.topLeft(), QSizeF(width, inner.height()));
  QLinearGradient gradient(fill.topLeft(), fill.topRight());
  gradient.setColorAt(0, colour(colours::kBurntOrange));
  gradient.setColorAt(1, colour(colours::kGold));
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawRoundedRect(fill, 4, 4);
}

PageFactories launcher_pages(ViewActions actions, InputLookup inputs) {
  PageFactories factories;
  factories.footer = [actions]() -> PagePiece* { return new Footer(actions); };
  factories.body = [actions, inputs](LauncherPage page) -> PagePiece* {
    if (page == LauncherPage::Home) return new HomeBody();
    if (page == LauncherPage::SettingsPage) return new SettingsBody(actions, inputs);
    return nullptr;
  };
  factories.form = [actions, inputs](LauncherPage page) -> PagePiece* {
    switch (page) {
      case LauncherPage::SignIn:
        return new SignInForm(actions, inputs);
      case LauncherPage::TwoFactorSignIn:
        return new TwoFactorForm(actions, inputs);
      case LauncherPage::SignUp:
        return new SignUpForm(actions, inputs);
      case LauncherPage::Reset:
        return new ResetForm(actions, inputs);
      case LauncherPage::Home:
      case LauncherPage::SettingsPage:
        break;
    }
    return nullptr;
  };
  factories.notice = [actions]() -> PagePiece* { return new KickNoticeOverlay(actions); };
  return factories;
}

}  // namespace orvo::window
