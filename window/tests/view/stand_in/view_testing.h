#pragma once
// Until the window start-up work lands its Qt test main and helpers: the
// same helpers under the same names, kept to this folder so that only it
// goes when they arrive.

#include <QColor>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace orvo::window_testing {

// Runs posted events twice (layouts, deferred deletes, polish).
void settle();
// Exactly one visible widget under root with that objectName.
::testing::AssertionResult visible(QWidget* root, const QString& id);
QWidget* find_visible(QWidget* root, const QString& id);
// One line per visible widget in child order, two spaces per level; a
// widget without part, id, text or `shows` is skipped (its children kept).
std::string describe(QWidget* root);
// The colour at a point of the widget as drawn with everything over it.
QColor pixel(QWidget* widget, QPoint point);
// Through the window handle, so layers take the clicks they would.
void click_at(QWidget* window, QPoint point, Qt::MouseButton button = Qt::LeftButton);
void click(QWidget* widget);
void hover(QWidget* window, QPoint point);
void leave(QWidget* window);
// $ORVO_SHOTS/name.png when that is set; never a gate.
void shot(QWidget* root, const std::string& name);

}  // namespace orvo::window_testing
