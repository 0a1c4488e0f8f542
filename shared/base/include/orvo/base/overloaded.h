#pragma once

namespace orvo::base {

// One visitor from several lambdas, for std::visit over a variant.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace orvo::base
