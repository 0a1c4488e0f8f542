// The keychain tests' main: QtKeychain needs a QCoreApplication, whose event
// loop never runs (the adapter runs its own on its keychain thread).
#include <gtest/gtest.h>
#include <QCoreApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
