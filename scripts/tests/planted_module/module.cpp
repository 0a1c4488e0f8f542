// A module as the window's binds: to a layer it is not linked with (by an
// unversioned C++ name), to the C library (by a versioned name) and weakly to
// a symbol nothing defines, which the loader leaves null.
#include <cstring>

namespace orvo::planted {
int layer_value(int size);
}

extern "C" __attribute__((weak)) int orvo_planted_nowhere();

extern "C" int orvo_planted_entry(const char* text) {
  const int optional = orvo_planted_nowhere != nullptr ? orvo_planted_nowhere() : 0;
  return orvo::planted::layer_value(static_cast<int>(std::strlen(text))) + optional;
}
