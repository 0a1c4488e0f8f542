// A Qt input device for tests of the real program: a generic plugin
// (QT_QPA_GENERIC_PLUGINS=orvo-scripted-input, found through QT_PLUGIN_PATH)
// that plays the script ORVO_SCRIPTED_INPUT names into the program's window,
// through the window handle as a player's mouse and keyboard would. One step
// a line, each waiting until the widget it needs is shown:
//   click ID         a left click in the middle of the visible widget ID
//   type ID TEXT     a click into the input ID, Ctrl+A, TEXT typed; then
//                    waits until the input holds TEXT
//   mark FILE        writes "pid N" (this process's number) to FILE
// A step still waiting after a minute writes "stuck at: STEP" and the ids
// of the visible widgets to the last FILE named, and the script stops.

#include "scripted_input.h"

#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSaveFile>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <optional>

namespace {

constexpr int tick_ms = 20;
constexpr auto step_limit = std::chrono::minutes(1);

struct Step {
  QString verb;
  QString id;    // click and type: the widget; mark: the file
  QString text;  // type
  QString line;
};

std::vector<Step> read_script(const QString& path) {
  QFile file(path);
  std::vector<Step> steps;
  if (!file.open(QIODevice::ReadOnly)) return steps;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw);
    if (line.trimmed().isEmpty()) continue;
    const qsizetype first = line.indexOf(' ');
    const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
    Step step{.verb = line.left(first), .id = {}, .text = {}, .line = line};
    step.id = first < 0 ? QString() : line.mid(first + 1, second < 0 ? -1 : second - first - 1);
    if (second >= 0) step.text = line.mid(second + 1);
    steps.push_back(std::move(step));
  }
  return steps;
}

// The one visible widget with this id, or none.
QWidget* shown(const QString& id) {
  QWidget* found = nullptr;
  for (QWidget* widget : QApplication::allWidgets()) {
    if (widget->objectName() != id || !widget->isVisible()) continue;
    if (found != nullptr) return nullptr;
    found = widget;
  }
  return found;
}

QString visible_ids() {
  QStringList ids;
  for (QWidget* widget : QApplication::allWidgets()) {
    if (widget->isVisible() && !widget->objectName().isEmpty()) ids << widget->objectName();
  }
  ids.sort();
  return ids.join(' ');
}

void write_file(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);  // whole or not at all: the test reads it as it appears
  if (file.open(QIODevice::WriteOnly)) {
    file.write(bytes);
    file.commit();
  }
}

bool click(QWidget& widget) {
  QWidget* top = widget.window();
  QWindow* handle = top->windowHandle();
  if (handle == nullptr || !handle->isExposed() || !widget.isEnabled()) return false;
  QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, widget.mapTo(top, widget.rect().center()));
  return true;
}

class Player final : public QObject {
 public:
  explicit Player(std::vector<Step> steps) : steps_(std::move(steps)) {
    for (const Step& step : steps_) {
      if (step.verb == QLatin1String("mark")) report_ = step.id;
    }
    timer_.setInterval(tick_ms);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start();
  }

 private:
  void tick() {
    if (next_ >= steps_.size()) return timer_.stop();
    const Step& step = steps_[next_];
    if (!since_) since_ = std::chrono::steady_clock::now();
    if (play(step)) {
      ++next_;
      since_.reset();
      typed_ = false;
      return;
    }
    if (std::chrono::steady_clock::now() - *since_ < step_limit) return;
    timer_.stop();
    if (!report_.isEmpty()) write_file(report_, ("stuck at: " + step.line + "\nshown: " + visible_ids()).toUtf8());
  }

  // Whether the step is done.
  bool play(const Step& step) {
    if (step.verb == QLatin1String("mark")) {
      write_file(step.id, "pid " + QByteArray::number(static_cast<qint64>(::getpid())));
      return true;
    }
    QWidget* widget = shown(step.id);
    if (widget == nullptr) return false;
    if (step.verb == QLatin1String("click")) return click(*widget);
    auto* input = qobject_cast<QLineEdit*>(widget);
    if (step.verb != QLatin1String("type") || input == nullptr) return false;
    if (!typed_) {
      if (!click(*input) || !input->hasFocus()) return false;
      QWindow* handle = input->window()->windowHandle();
      QTest::keyClick(handle, Qt::Key_A, Qt::ControlModifier);
      for (const QChar c : step.text) {
        QTest::sendKeyEvent(QTest::Click, handle, Qt::Key_unknown, QString(c), Qt::NoModifier);
      }
      typed_ = true;
    }
    return input->text() == step.text;
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::optional<std::chrono::steady_clock::time_point> since_;
  bool typed_ = false;
  QString report_;
  QTimer timer_;
};

}  // namespace

namespace orvo::app::testing {

QObject* ScriptedInputPlugin::create(const QString& /*key*/, const QString& /*parameters*/) {
  return new Player(read_script(qEnvironmentVariable("ORVO_SCRIPTED_INPUT")));
}

}  // namespace orvo::app::testing
