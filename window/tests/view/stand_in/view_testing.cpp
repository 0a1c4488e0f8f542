/*
 * Test helpers that inspect and drive a Qt widget tree. list_visible and walk recurse through
 * children, skipping hidden widgets together with everything under them. find_visible and visible
 * use list_visible to demand exactly one match by objectName, and describe prints an indented
 * outline by running line_of on each widget during walk. Pointer helpers send events through the
 * window's handle and then call settle, so posted work has run before the test looks.
 */
#include "view_testing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <filesystem>

namespace orvo::window_testing {

namespace {

// The root itself is never tested against id; only its descendants are.
void list_visible(QWidget* widget, const QString& id, std::vector<QWidget*>& found) {
  for (QObject* child : widget->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w || !w->isVisible()) continue;
    if (w->objectName() == id) found.push_back(w);
    list_visible(w, id, found);
  }
}

std::string quoted(const QString& text) { return "\"" + text.toStdString() + "\""; }

std::string line_of(QWidget* w) {
  const QString part = w->property("part").toString();
  QString id = w->objectName();
  // Names starting with qt_ are dropped, so such a name alone does not give a widget a line.
  if (id.startsWith(QLatin1String("qt_"))) id.clear();
  std::optional<QString> text;
  if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
  else if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
  const QString shows = w->property("shows").toString();
  std::string line = part.isEmpty() ? std::string(w->metaObject()->className()) : part.toStdString();
  // A label or button counts as having text even when that text is empty, and a line edit always
  // gets a line.
  if (part.isEmpty() && id.isEmpty() && !text && shows.isEmpty() && !qobject_cast<QLineEdit*>(w)) return {};
  if (!id.isEmpty()) line += " #" + id.toStdString();
  if (auto* input = qobject_cast<QLineEdit*>(w)) {
    // An empty edit shows its placeholder instead of its text.
    line += input->text().isEmpty() ? " placeholder=" + quoted(input->placeholderText()) : " " + quoted(input->text());
    if (input->echoMode() == QLineEdit::Password) line += " masked";
  }
  if (text) line += " " + quoted(*text);
  if (!shows.isEmpty()) line += " [" + shows.toStdString() + "]";
  if (!w->isEnabled()) line += " disabled";
  // Font face, weight, pixel size and foreground colour as #rrggbb are added only for labels and
  // buttons.
  if (text) {
    const QFont font = w->font();
    line += font.family() == QLatin1String("Cinzel") ? " Cinzel" : " default";
    line += " " + std::to_string(font.weight()) + " " + std::to_string(QFontInfo(font).pixelSize()) + "px";
    line += " " + w->palette().color(w->foregroundRole()).name().toStdString();
  }
  return line;
}

void walk(QWidget* widget, int depth, std::string& out) {
  for (QObject* child : widget->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w || !w->isVisible()) continue;
    const std::string line = line_of(w);
    if (!line.empty()) out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + line + "\n";
    // A skipped widget adds no indent, so its children print at its own depth.
    walk(w, line.empty() ? depth : depth + 1, out);
  }
}

}  // namespace

void settle() {
  for (int i = 0; i < 2; ++i) {
    // processEvents does not run deferred deletes on its own, so they are sent first. The second
    // pass runs events posted during the first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
}

QWidget* find_visible(QWidget* root, const QString& id) {
  std::vector<QWidget*> found;
  list_visible(root, id, found);
  // Null both when nothing matches and when several widgets do.
  return found.size() == 1 ? found.front() : nullptr;
}

::testing::AssertionResult visible(QWidget* root, const QString& id) {
  std::vector<QWidget*> found;
  list_visible(root, id, found);
  if (found.size() == 1) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << found.size() << " visible widgets named " << id.toStdString();
}

std::string describe(QWidget* root) {
  std::string out;
  const std::string line = line_of(root);
  if (!line.empty()) out = line + "\n";
  // When the root has its own line, its children start one level in.
  walk(root, line.empty() ? 0 : 1, out);
  return out;
}

QColor pixel(QWidget* widget, QPoint point) {
  // The grab renders the widget with its children, so the colour is whatever is drawn on top at
  // that point.
  return widget->grab().toImage().pixelColor(point);
}

void click_at(QWidget* window, QPoint point, Qt::MouseButton button) {
  // point is in the window's coordinates, not the clicked widget's.
  QTest::mouseClick(window->windowHandle(), button, {}, point);
  settle();
}

// The centre is mapped into the window's coordinates because click_at takes points relative to the
// window.
void click(QWidget* widget) { click_at(widget->window(), widget->mapTo(widget->window(), widget->rect().center())); }

void hover(QWidget* window, QPoint point) {
  QTest::mouseMove(window->windowHandle(), point);
  settle();
}

void leave(QWidget* window) {
  // The pointer goes well outside the window. A Leave event is also sent to the window directly,
  // so the window sees the pointer leave.
  QTest::mouseMove(window->windowHandle(), QPoint(-50, -50));
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(window, &event);
  settle();
}

void shot(QWidget* root, const std::string& name) {
  const char* folder = std::getenv("ORVO_SHOTS");
  // An unset or empty ORVO_SHOTS means no screenshot at all.
  if (!folder || !*folder) return;
  std::filesystem::create_directories(folder);
  root->grab().save(QString::fromStdString((std::filesystem::path(folder) / (name + ".png")).string()));
}

}  // namespace orvo::window_testing
