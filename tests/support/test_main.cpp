#include <cstdlib>

#include <gtest/gtest.h>

namespace glimra::testing {
void setUpThrowawayEnvironment();
}

// Process-lifetime caches that system libraries keep on purpose and never free; read by
// LeakSanitizer when the tests are built with sanitizers.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libharfbuzz.so\n";
}

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

int main(int argc, char** argv) {
  // Before anything reads the environment: no test touches the real home or temporary folder.
  glimra::testing::setUpThrowawayEnvironment();
  // Widget tests draw offscreen unless the caller chose a platform.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
