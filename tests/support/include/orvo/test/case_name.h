#pragma once
// Names for the cases of a parameterised suite: GoogleTest takes only
// letters, digits and '_' in a name, and the rows carry readable ones.
// Header-only, for test programs (it names GoogleTest's own type).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orvo::testing {

// `text` with every byte that is not an ASCII letter or digit made '_'.
inline std::string case_name(std::string_view text) {
  std::string name(text);
  for (char& c : name) {
    const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit) c = '_';
  }
  return name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P for rows with a `name`.
struct RowName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return case_name(info.param.name);
  }
};

}  // namespace orvo::testing
