#pragma once
// The element builders' stylesheet rules. They join the application's one
// stylesheet before the hover rules, and select by type and the properties
// `part`, `role`, `selected`, `status` and `kind` only: an id rule would
// outrank the hover rules.

#include <QString>

namespace orvo::window {

QString element_style_rules();

}  // namespace orvo::window
