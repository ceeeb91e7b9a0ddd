#include <gtest/gtest.h>

namespace glimra::testing {
void setUpThrowawayEnvironment();
}

int main(int argc, char** argv) {
  // Before anything reads the environment: no test touches the real home or temporary folder.
  glimra::testing::setUpThrowawayEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
