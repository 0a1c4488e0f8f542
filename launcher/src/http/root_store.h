#pragma once

#include <optional>
#include <string>

namespace orvo::launcher {

class RootStore {
 public:
  // None: the operating system's store. Otherwise a clean PEM blob of the
  // kept certificates, the only ones trusted.
  explicit RootStore(std::optional<std::string> pem) : pem_(std::move(pem)) {}
  const std::optional<std::string>& pem() const { return pem_; }

 private:
  std::optional<std::string> pem_;
};

}  // namespace orvo::launcher
