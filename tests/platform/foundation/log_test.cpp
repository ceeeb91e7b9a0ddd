#include "platform/foundation/log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/foundation/environment.h"

namespace glimra {
namespace {

struct CapturedLine {
  LogStream stream;
  std::string text;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = setLogWriter([this](LogStream stream, std::string_view line) { lines_.push_back({stream, std::string(line)}); });
  }
  void TearDown() override { setLogWriter(std::move(previous_)); }
  std::vector<CapturedLine> lines_;  // the writer is called under the log's lock
  LogWriter previous_;
};

TEST_F(LogTest, DiagnosticsAndUnifiedLinesHaveTheirFormats) {
  logMessage(LogCategory::recording, "Recording started");
  logMessage(LogCategory::warning, "Disk nearly full");
  unifiedLog("recording", "segment 3 closed");
  Logger network("network");
  network("connected to 127.0.0.1");
  ASSERT_EQ(lines_.size(), 4u);
  EXPECT_EQ(lines_[0].stream, LogStream::standardOutput);
  EXPECT_EQ(lines_[0].text, "🔴 Recording started");
  EXPECT_EQ(lines_[1].text, "⚠️ Disk nearly full");
  EXPECT_EQ(lines_[2].stream, LogStream::standardError);
  EXPECT_EQ(lines_[2].text, "[com.tervox.glimra:recording] segment 3 closed");
  EXPECT_EQ(lines_[3].text, "[com.tervox.glimra:network] connected to 127.0.0.1");
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) logMessage(LogCategory::info, "thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(lines_.size(), 1600u);
  for (const auto& line : lines_) EXPECT_EQ(line.text.rfind("ℹ️ thread ", 0), 0u) << line.text;
}

TEST(EnvironmentTest, DistinguishesUnsetFromEmpty) {
  setenv("GLIMRA_TEST_VALUE", "", 1);
  EXPECT_EQ(environmentValue("GLIMRA_TEST_VALUE"), std::string());
  setenv("GLIMRA_TEST_VALUE", "x=1", 1);
  EXPECT_EQ(environmentValue("GLIMRA_TEST_VALUE"), std::string("x=1"));
  unsetenv("GLIMRA_TEST_VALUE");
  EXPECT_EQ(environmentValue("GLIMRA_TEST_VALUE"), std::nullopt);
}

}  // namespace
}  // namespace glimra
