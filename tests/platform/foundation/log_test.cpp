/*
 * Exercises the log's output formats, the escaping of text that goes into log lines, and
 * environment lookups. The fixture swaps the process-wide log writer for one that records into
 * lines_, so its tests inspect what would have been printed, and puts the earlier writer back
 * afterwards. The tests of escaping and of environment values need no writer: they compare return
 * values, mostly from tables whose rows are named through SCOPED_TRACE.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"

namespace glimra {
namespace {

struct CapturedLine {
    LogStream stream;
    std::string text;
};

class LogTest : public ::testing::Test {
protected:
    // setLogWriter hands back the writer it replaces, which is kept so that TearDown can reinstall
    // it. The line arrives as a view and is copied, because lines_ is read after the call has
    // ended.
    void SetUp() override {
        previous_ = setLogWriter([this](LogStream stream, std::string_view line) {
            lines_.push_back({stream, std::string(line)});
        });
    }
    // The installed lambda captures this, so it has to be replaced before the fixture is
    // destroyed.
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

// Eight threads of 200 messages must give exactly 1600 entries. The test has no mutex of its own
// and relies on the log calling the writer for one line at a time.
TEST_F(LogTest, LinesFromManyThreadsStayWhole) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                logMessage(LogCategory::info, "thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    for (auto& thread : threads)
        thread.join();
    ASSERT_EQ(lines_.size(), 1600u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    for (const auto& line : lines_)
        EXPECT_EQ(line.text.rfind("ℹ️ thread ", 0), 0u) << line.text;
}

TEST(LogSafeTest, ControlCharactersInNamesBecomeVisibleEscapes) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // A hex escape takes in every hex digit that follows, so the literals are split before "b" and
    // "f" where those letters are text. The "Nul" row passes a length of 3, since construction
    // from a plain literal would stop at the zero byte.
    const Case cases[] = {
        {"Plain", "Take 1 – Café ❌.mov", "Take 1 – Café ❌.mov"},
        {"ForgedLine", "X\n❌ Failed to load project: forged", "X\\n❌ Failed to load project: forged"},
        {"CarriageReturnAndTab", "a\rb\tc", "a\\rb\\tc"},
        {"EscapeAndBell", "\x1b[31mred\x07", "\\x1b[31mred\\x07"},
        {"Nul", std::string("a\0b", 3), "a\\x00b"},
        {"Delete", "a\x7f", "a\\x7f"},
        {"C1Controls",
         "a\xc2\x85"
         "b\xc2\x9b",
         "a\\u0085b\\u009b"},
        {"NotUtf8", "a\xff\xc3", "a\\xff\\xc3"},
        {"ReplacementCharacterItself", "\xef\xbf\xbd", "\xef\xbf\xbd"},
        {"Backslash", "C:\\n", "C:\\\\n"},
        // Separators that break a line in some viewers, and direction controls that make a name read
        // as another ("rtl-<U+202E>gpj.exe" shows as "rtl-exe.jpg"); the characters beside them stay.
        {"LineSeparators", "a\u2028b\u2029c\u2027\u202F", "a\\u2028b\\u2029c\u2027\u202F"},
        {"DirectionMarks", "\u200Da\u200Eb\u200F\u2010", "\u200Da\\u200eb\\u200f\u2010"},
        {"EmbeddingsAndOverrides", "rtl-\u202A\u202B\u202C\u202D\u202Egpj.exe",
         "rtl-\\u202a\\u202b\\u202c\\u202d\\u202egpj.exe"},
        {"Isolates", "\u2065\u2066\u2067\u2068\u2069\u206A", "\u2065\\u2066\\u2067\\u2068\\u2069\u206A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(logSafe(c.in), c.out);
    }
}

TEST(LogSafeTest, AnExcerptIsEscapedAndCutBetweenCharacters) {
    struct Case {
        const char* name;
        std::string in;
        std::size_t maxBytes;
        std::string out;
    };
    // The limit counts input bytes, before escaping: in the last row 3 bytes are kept and become 8
    // characters, while the note gives the full 303.
    const Case cases[] = {
        {"Short", "a\nb", 10, "a\\nb"},
        {"AtTheLimit", "abcd", 4, "abcd"},
        {"Cut", "abcdef", 4, "abcd… (6 bytes in all)"},
        // "é" is two bytes; a cut after its first byte goes back before it.
        {"NotInsideACharacter",
         "abc\xC3\xA9"
         "f",
         4, "abc… (6 bytes in all)"},
        {"EscapesInTheKeptPart", "\r\n\x1b" + std::string(300, 'x'), 3, "\\r\\n\\x1b… (303 bytes in all)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(logExcerpt(c.in, c.maxBytes), c.out);
    }
    // Without a second argument the limit is kLogExcerptBytes. An "x" needs no escape, so the size
    // is that limit plus the note.
    EXPECT_EQ(logExcerpt(std::string(10'000'000, 'x')).size(),
              kLogExcerptBytes + std::string("… (10000000 bytes in all)").size());
}

TEST(EnvironmentTest, DistinguishesUnsetFromEmpty) {
    setenv("GLIMRA_TEST_VALUE", "", 1);
    EXPECT_EQ(environmentValue("GLIMRA_TEST_VALUE"), std::string());
    // The last argument, 1, lets setenv replace the empty value set above.
    setenv("GLIMRA_TEST_VALUE", "x=1", 1);
    EXPECT_EQ(environmentValue("GLIMRA_TEST_VALUE"), std::string("x=1"));
    unsetenv("GLIMRA_TEST_VALUE");
    EXPECT_EQ(environmentValue("GLIMRA_TEST_VALUE"), std::nullopt);
}

}  // namespace
}  // namespace glimra
