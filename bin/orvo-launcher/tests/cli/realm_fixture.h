#pragma once
// A case with a development realm of its own, in-process, its data in the
// case's temp folder.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "orvo/dev_realm/dev_realm.h"
#include "orvo/test/temp_dir.h"

namespace orvo::app::testing {

class RealmFixture : public ::testing::Test {
 protected:
  // In `dir_`/realm; a realm that does not start fails the case.
  void start_realm(dev_realm::Options options = {}) {
    options.data = dir_ / "realm";
    auto started = dev_realm::DevRealm::start(std::move(options));
    ASSERT_TRUE(started.has_value()) << started.error();
    realm_ = std::move(*started);
  }

  orvo::testing::TempDir dir_;
  std::unique_ptr<dev_realm::DevRealm> realm_;
};

}  // namespace orvo::app::testing
