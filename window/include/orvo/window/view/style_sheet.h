#pragma once
// The application's one style sheet, generated from the named colours. The
// hover rules come last; every later element rule selects by type and
// property, never by #id (an id outranks the hover rules).

#include <QString>

namespace orvo::window {

QString style_sheet();

}  // namespace orvo::window
