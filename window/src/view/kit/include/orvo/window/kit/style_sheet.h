#pragma once
// The application's one style sheet, generated from the named colours. The
// hover rules come last; the element and page rules before them select by
// type and property, and by #id only for widgets that never hover (an id
// outranks the hover rules).

#include <QString>

namespace orvo::window {

QString style_sheet();

}  // namespace orvo::window
