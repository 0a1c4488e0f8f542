#include "orvo/test/build_paths.h"

#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

namespace orvo::testing {

const char* source_dir() { return ORVO_BUILD_SOURCE_DIR; }

const char* testdata_dir() {
  const char* from_environment = std::getenv("ORVO_TESTDATA_DIR");
  return from_environment != nullptr && *from_environment != '\0' ? from_environment : ORVO_BUILD_TESTDATA_DIR;
}

const char* in_build_dir(const char* relative) {
  // A deque never moves what it holds, so the texts handed out stay valid.
  static std::mutex mutex;
  static std::deque<std::string> texts;
  const std::lock_guard lock(mutex);
  return texts.emplace_back(std::string(ORVO_BUILD_BINARY_DIR) + "/" + relative).c_str();
}

}  // namespace orvo::testing
