/*
 * Checks that typed settings survive storing, saving and reopening, in a store that lives in
 * memory and in one backed by a JSON file. Both are driven through the UserDefaultsStore
 * interface, so shared rules are tested by running one body over both. File tests follow a
 * pattern: write in an inner scope, let that store go, then open a second store on the same path,
 * so that what is compared came from disk. The rest covers damaged files, concurrent writers,
 * batches and the reporting of failed writes. Tests that touch the disk mostly work in their own
 * temporary folder; the last one uses the process-wide store.
 */
#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/file_system.h"
#include "platform/foundation/user_defaults.h"
#include "tests/support/replacement_counter.h"
#include "tests/support/test_environment.h"

namespace glimra {
namespace {

namespace fs = std::filesystem;

// One value of every type, with the awkward cases: a double that is a whole number, a float whose
// nearest double has a long expansion, extreme integers, bytes that are not text.
const DefaultsMap& sampleValues() {
    // The type of each initialiser picks the stored type, so 0.1 and 0.1f are different kinds of
    // entry. The largest integer catches a detour through double: 9223372036854775807 has no exact
    // double and would come back as 9223372036854775808. The denormal catches short decimal
    // output, which would read back as zero.
    static const DefaultsMap values = {
        {"string", std::string("héllo \"world\"\n")},
        {"emptyString", std::string()},
        {"integer", int64_t{std::numeric_limits<int64_t>::min()}},
        {"bigInteger", int64_t{std::numeric_limits<int64_t>::max()}},
        {"true", true},
        {"false", false},
        {"double", 0.1},
        {"wholeDouble", 2.0},
        {"tinyDouble", std::numeric_limits<double>::denorm_min()},
        {"float", 0.1f},
        {"wholeFloat", 3.0f},
        {"data", Bytes{0x00, 0xFF, 0x10, 0x80, 0x00}},
        {"emptyData", Bytes{}},
        {"strings", std::vector<std::string>{"a", "", "ü"}},
        {"noStrings", std::vector<std::string>{}},
    };
    return values;
}

// ASSERT_TRUE returns from this helper only, not from the test that called it. After a failure the
// remaining keys are not stored, and expectAll then reports the difference as well.
void storeAll(UserDefaultsStore& store) {
    for (const auto& [key, value] : sampleValues())
        ASSERT_TRUE(store.setValue(key, value)) << key;
}

// The snapshot must equal the samples exactly, so a caller has to remove any extra key of its own
// before calling this.
void expectAll(const UserDefaultsStore& store) {
    EXPECT_EQ(store.snapshot(), sampleValues());
    // The type survives too: each typed read finds its value and only its value.
    EXPECT_EQ(store.integerValue("bigInteger"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(store.doubleValue("wholeDouble"), 2.0);
    // Typed reads do not convert: 2.0 was stored as a double, so asking for a float or an integer
    // finds nothing, although both could hold the value.
    EXPECT_FALSE(store.floatValue("wholeDouble"));
    EXPECT_FALSE(store.integerValue("wholeDouble"));
    EXPECT_EQ(store.floatValue("float"), 0.1f);
    EXPECT_FALSE(store.doubleValue("float"));
    EXPECT_FALSE(store.floatValue("wholeDouble"));
    EXPECT_EQ(store.boolValue("false"), false);
    EXPECT_FALSE(store.integerValue("true"));
    // An empty value is still present. It must come back as empty bytes, not as the nullopt that
    // stands for a missing key.
    EXPECT_EQ(store.dataValue("emptyData"), Bytes{});
    EXPECT_FALSE(store.stringValue("data"));
    EXPECT_EQ(store.stringArrayValue("noStrings"), std::vector<std::string>{});
}

TEST(UserDefaultsTest, InMemoryStoreKeepsTypes) {
    InMemoryUserDefaults store;
    storeAll(store);
    expectAll(store);
    ASSERT_TRUE(store.setString("number", "2.5"));
    EXPECT_FALSE(store.doubleValue("number")) << "text is not a double";
    EXPECT_EQ(store.stringValue("number"), "2.5");
    ASSERT_TRUE(store.removeValue("number"));
    EXPECT_FALSE(store.value("number"));
    // Removing an absent key counts as success, so callers need not check for it first.
    EXPECT_TRUE(store.removeValue("never there"));
}

TEST(UserDefaultsTest, FileStoreRoundTripsEveryTypeAcrossReopen) {
    // The test does not make the two inner folders itself; the store has to create them to save.
    const fs::path file = testing::makeTempFolder("defaults") / "nested" / "glimra" / "defaults.json";
    {
        // A path with no file yet is a normal first start: no load problem, just empty settings.
        FileUserDefaults store(file);
        EXPECT_FALSE(store.loadProblem());
        EXPECT_TRUE(store.snapshot().empty());
        storeAll(store);
        ASSERT_TRUE(store.setString("number", "2.5"));
        ASSERT_TRUE(store.setInteger("removed", 1));
        // Set and then removed before the reopen, so a removal that stayed in memory only would
        // show up as a leftover key below.
        ASSERT_TRUE(store.removeValue("removed"));
    }
    ASSERT_TRUE(fs::exists(file));
    FileUserDefaults reopened(file);
    EXPECT_FALSE(reopened.loadProblem());
    EXPECT_FALSE(reopened.doubleValue("number")) << "text is not a double after a reload either";
    EXPECT_EQ(reopened.stringValue("number"), "2.5");
    EXPECT_FALSE(reopened.value("removed"));
    // The extra key has to go before expectAll, which compares the whole snapshot.
    ASSERT_TRUE(reopened.removeValue("number"));
    expectAll(reopened);
}

TEST(UserDefaultsTest, DefaultFileLivesInTheConfigFolder) {
    const FolderLocations locations = FolderLocations::underHome("/home/ada");
    // The path is spelled out literally because changing it would leave settings already saved
    // there unread.
    EXPECT_EQ(FileUserDefaults::defaultFile(locations), "/home/ada/.config/glimra/defaults.json");
}

TEST(UserDefaultsTest, NonFiniteNumbersAreRefused) {
    const fs::path file = testing::makeTempFolder("nonfinite") / "defaults.json";
    FileUserDefaults store(file);
    InMemoryUserDefaults memory;
    // The casts give the braced list one element type; two different pointer types would not
    // compile here.
    for (UserDefaultsStore* s : {static_cast<UserDefaultsStore*>(&store), static_cast<UserDefaultsStore*>(&memory)}) {
        EXPECT_FALSE(s->setDouble("d", std::numeric_limits<double>::quiet_NaN()));
        EXPECT_FALSE(s->setFloat("f", -std::numeric_limits<float>::infinity()));
        EXPECT_FALSE(s->value("d"));
        EXPECT_FALSE(s->value("f"));
    }
    // A refused value must not trigger a save, so the file was never created.
    EXPECT_FALSE(fs::exists(file));
}

// Text that is not UTF-8 (a file name in a legacy encoding, say) cannot go into the JSON file. It is
// refused like a non-finite number; taking it would leave the store unable to save any later
// change for the rest of the run.
TEST(UserDefaultsTest, TextThatIsNotUtf8IsRefusedAndLaterChangesStillSave) {
    const fs::path file = testing::makeTempFolder("utf8") / "defaults.json";
    {
        FileUserDefaults store(file);
        InMemoryUserDefaults memory;
        for (UserDefaultsStore* s :
             {static_cast<UserDefaultsStore*>(&store), static_cast<UserDefaultsStore*>(&memory)}) {
            // Latin-1, cut short, overlong, a surrogate, past U+10FFFF.
            for (const char* text : {"/home/ada/caf\xe9", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
                EXPECT_FALSE(s->setString("lastFolder", text)) << text;
            }
            // One bad element refuses the whole array; the good "fine" is not stored on its own.
            EXPECT_FALSE(s->setStringArray("recent", {"fine", "\xc3"}));
            // Keys go into the JSON as well, so they follow the same UTF-8 rule as values.
            EXPECT_FALSE(s->setBool("bad\xffkey", true));
            EXPECT_TRUE(s->snapshot().empty());
        }
        // Valid text with a two-byte and a four-byte character, saved after all the refusals: it
        // proves that no refused entry stayed behind to spoil the next save.
        ASSERT_TRUE(store.setString("name", "caf\xc3\xa9 \xf0\x9f\x8e\xa5"));
        ASSERT_TRUE(store.setInteger("volume", 7));
    }
    FileUserDefaults reopened(file);
    EXPECT_FALSE(reopened.loadProblem());
    EXPECT_EQ(reopened.snapshot(),
              (DefaultsMap{{"name", std::string("caf\xc3\xa9 \xf0\x9f\x8e\xa5")}, {"volume", int64_t{7}}}));
}

// Files this version cannot read give empty settings; the file stays untouched until the next write,
// which first renames it aside.
TEST(UserDefaultsTest, CorruptFileIsSetAsideBeforeTheNextWrite) {
    const std::string_view corruptContents[] = {
        "{\"volume\": {\"type\": \"double\", \"value\": 0.5",            // cut short
        "[1, 2, 3]",                                                     // not an object
        "{\"volume\": 0.5}",                                             // not a typed entry
        "{\"volume\": {\"type\": \"double\", \"value\": \"0.5\"}}",      // wrong value type
        "{\"volume\": {\"type\": \"integer\", \"value\": 0.5}}",         // not an integer
        "{\"blob\": {\"type\": \"data\", \"value\": \"not base64!\"}}",  // bad data
        "\xff\xfe garbage",
    };
    for (std::string_view contents : corruptContents) {
        SCOPED_TRACE(contents);
        const fs::path folder = testing::makeTempFolder("corrupt");
        const fs::path file = folder / "defaults.json";
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the store reads it.
        std::ofstream(file, std::ios::binary) << contents;
        {
            FileUserDefaults store(file);
            ASSERT_TRUE(store.loadProblem());
            EXPECT_TRUE(store.snapshot().empty());
            EXPECT_EQ(readFile(file).valueOr(""), contents) << "reading alone changes nothing";
            ASSERT_TRUE(store.setBool("muted", true));
            // The successful write replaced the unreadable file, so the problem is over for this
            // store too, not just for the next one to open the file.
            EXPECT_FALSE(store.loadProblem());
        }
        std::vector<fs::path> asides;
        for (const auto& item : fs::directory_iterator(folder)) {
            // rfind with position 0 can match only at the start, so this tests for a prefix. The
            // rest of the name is left open.
            if (item.path().filename().string().rfind("defaults.json.corrupt-", 0) == 0)
                asides.push_back(item.path());
        }
        ASSERT_EQ(asides.size(), 1u);
        EXPECT_EQ(readFile(asides[0]).valueOr(""), contents);
        FileUserDefaults reopened(file);
        EXPECT_FALSE(reopened.loadProblem());
        // Only the new value is there; nothing is salvaged from the damaged contents.
        EXPECT_EQ(reopened.snapshot(), (DefaultsMap{{"muted", true}}));
    }
}

TEST(UserDefaultsTest, RepeatedCorruptionKeepsEveryCopy) {
    const fs::path folder = testing::makeTempFolder("corrupt-twice");
    const fs::path file = folder / "defaults.json";
    for (int i = 0; i < 3; ++i) {
        // Opening the stream truncates, so from the second round on this replaces the good file
        // saved by the round before. Each round therefore adds one set-aside copy, with different
        // contents.
        std::ofstream(file, std::ios::binary) << "broken " << i;
        FileUserDefaults store(file);
        ASSERT_TRUE(store.setInteger("n", i));
    }
    int asides = 0;
    // Counts everything except the settings file itself, so a temporary file left behind by a save
    // would also fail the test.
    for (const auto& item : fs::directory_iterator(folder))
        asides += item.path() != file;
    EXPECT_EQ(asides, 3) << "set-aside files made within one second get distinct names";
}

TEST(UserDefaultsTest, EntriesOfUnknownTypesAreKeptAsTheyWere) {
    const fs::path file = testing::makeTempFolder("future") / "defaults.json";
    std::ofstream(file) << R"({"colour": {"type": "colorRGBA", "value": [1, 0, 0, 1]},
                             "name": {"type": "string", "value": "x"}})";
    {
        FileUserDefaults store(file);
        EXPECT_FALSE(store.loadProblem());
        // An entry of unknown type is hidden from readers but is no load problem. If it were
        // treated as damage, the whole file would be set aside and "name" lost with it.
        EXPECT_FALSE(store.value("colour"));
        ASSERT_TRUE(store.setString("name", "y"));
    }
    // The file is compared as parsed JSON, so spacing and key order may change when it is
    // rewritten.
    Result<json::Json> saved = json::parse(readFile(file).valueOr(""));
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["colour"], json::Json::parse(R"({"type": "colorRGBA", "value": [1, 0, 0, 1]})"));
    EXPECT_EQ((*saved)["name"]["value"], "y");
}

TEST(UserDefaultsTest, ConcurrentWritersAllLand) {
    const fs::path file = testing::makeTempFolder("threads") / "defaults.json";
    {
        FileUserDefaults store(file);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The store is shared by reference, but t is copied, since the loop changes it while
            // the threads run. Each thread has its own keys, k0-0 to k3-24, so the read right
            // after a write must see that thread's value.
            threads.emplace_back([&store, t] {
                for (int i = 0; i < 25; ++i) {
                    std::string key = "k";
                    key.append(std::to_string(t)).append("-").append(std::to_string(i));
                    EXPECT_TRUE(store.setInteger(key, i));
                    EXPECT_EQ(store.integerValue(key), i);
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
    }
    // 4 threads times 25 keys make 100. Counting in a fresh store shows that no save overwrote
    // another thread's entry in the file.
    EXPECT_EQ(FileUserDefaults(file).snapshot().size(), 100u);
}

TEST(UserDefaultsTest, BatchSetsAndRemovesWithOneFileWrite) {
    const fs::path folder = testing::makeTempFolder("batch");
    const fs::path file = folder / "defaults.json";
    {
        FileUserDefaults store(file);
        ASSERT_TRUE(store.setInteger("gone", 1));
        ASSERT_TRUE(store.setString("kept", "a"));
        // Created after the two setup writes so that they are not counted. Each take() below
        // expects only the writes since the one before: 1, then 0, then 2.
        testing::ReplacementCounter writes(folder, "defaults.json");
        ASSERT_TRUE(writes.ok());

        DefaultsBatch batch;
        for (int i = 0; i < 29; ++i)
            batch.set("key" + std::to_string(i), int64_t{i});
        batch.remove("gone");
        batch.remove("never there");
        batch.set("kept", std::string("b"));
        batch.set("kept", std::string("c"));  // the later change wins
        ASSERT_TRUE(store.apply(batch));
        EXPECT_EQ(writes.take(), 1);

        // Removing only keys that are not there changes nothing and writes nothing.
        DefaultsBatch idle;
        idle.remove("gone");
        ASSERT_TRUE(store.apply(idle));
        EXPECT_EQ(writes.take(), 0);

        // The counter sees separate writes, so the single write above is one write.
        ASSERT_TRUE(store.setBool("x", true));
        ASSERT_TRUE(store.setBool("y", true));
        EXPECT_EQ(writes.take(), 2);
    }
    FileUserDefaults reopened(file);
    // 29 numbered keys plus "kept", "x" and "y" make 32; "gone" was removed by the batch.
    EXPECT_EQ(reopened.snapshot().size(), 32u);
    EXPECT_FALSE(reopened.value("gone"));
    EXPECT_EQ(reopened.stringValue("kept"), "c");
    EXPECT_EQ(reopened.integerValue("key28"), 28);
}

// A value that cannot be saved does not cost the rest of the batch; the error names it.
TEST(UserDefaultsTest, BatchLeavesOutWhatCannotBeStoredAndSaysSo) {
    const fs::path file = testing::makeTempFolder("batch-refused") / "defaults.json";
    FileUserDefaults store(file);
    InMemoryUserDefaults memory;
    // The two refused entries stand before and after the good changes, so stopping at the first
    // error, or undoing everything because of one, would both fail the snapshot check.
    for (UserDefaultsStore* s : {static_cast<UserDefaultsStore*>(&store), static_cast<UserDefaultsStore*>(&memory)}) {
        ASSERT_TRUE(s->setDouble("old", 1.0));
        DefaultsBatch batch;
        batch.set("duration", std::numeric_limits<double>::quiet_NaN());
        batch.set("name", std::string("ok"));
        batch.remove("old");
        batch.set("folder", std::string("caf\xe9"));
        // A failed status here does not mean that nothing happened: "name" is stored and "old" is
        // removed all the same.
        const Status status = s->apply(batch);
        ASSERT_FALSE(status);
        EXPECT_NE(status.error().message.find("\"duration\""), std::string::npos) << status.error().message;
        EXPECT_NE(status.error().message.find("\"folder\""), std::string::npos) << status.error().message;
        EXPECT_EQ(s->snapshot(), (DefaultsMap{{"name", std::string("ok")}}));
    }
    EXPECT_EQ(FileUserDefaults(file).snapshot(), (DefaultsMap{{"name", std::string("ok")}}));
}

// The settings folder cannot be made: its parent is a regular file, which stops writes for root
// too (unlike file modes). Every writer of the store is heard, each failure once, not each write;
// the first write that works again is told too, and so is a later failure.
TEST(UserDefaultsTest, WriteProblemsAreToldOncePerFailure) {
    const fs::path home = testing::makeTempFolder("unwritable");
    const fs::path config = home / "config";
    std::ofstream(config) << "a file where the folder should be";
    FileUserDefaults store(config / "glimra" / "defaults.json");
    std::vector<std::optional<std::string>> told;
    std::vector<std::thread::id> threads;
    // The token is declared after the vectors its observer captures by reference, so it is
    // destroyed before them.
    const ObserverToken token = store.observeWriteProblems([&](const std::optional<std::string>& reason) {
        told.push_back(reason);
        threads.push_back(std::this_thread::get_id());
    });

    // These seven writes, the batch and the removal make nine failures in a row, and the observer
    // must hear of them once.
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(store.setInteger("count", i).ok());
    DefaultsBatch batch;
    batch.set("name", std::string("x"));
    EXPECT_FALSE(store.apply(batch).ok());
    // Joined at once, so the observer's vectors are never touched by two threads at a time. The
    // failure on this thread is also part of the one already told.
    std::thread([&] { EXPECT_FALSE(store.removeValue("count").ok()); }).join();
    ASSERT_EQ(told.size(), 1u) << "one failure, told once";
    ASSERT_TRUE(told[0]);
    EXPECT_NE(told[0]->find(config.string()), std::string::npos) << *told[0];
    EXPECT_NE(told[0]->find("Not a directory"), std::string::npos) << *told[0];
    EXPECT_EQ(told[0]->find("set aside"), std::string::npos) << "there was no file to set aside: " << *told[0];
    // Unlike a refused value, a valid change whose save fails stays in memory, so the running
    // program keeps working with it.
    EXPECT_EQ(store.integerValue("count"), std::nullopt) << "the removal holds in memory";
    EXPECT_EQ(store.stringValue("name"), "x") << "the change holds in memory";

    ASSERT_TRUE(fs::remove(config));
    EXPECT_TRUE(store.setBool("flag", true).ok());
    // A second success in a row adds no notice; only the change from failing to working is told.
    EXPECT_TRUE(store.setBool("flag", false).ok());
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], std::nullopt) << "the write that worked again is told";
    EXPECT_TRUE(fs::exists(config / "glimra" / "defaults.json"));

    // fs::remove deletes a folder only when it is empty, so the settings file goes first. A
    // regular file then takes the folder's place and blocks writes again.
    ASSERT_TRUE(fs::remove(config / "glimra" / "defaults.json"));
    ASSERT_TRUE(fs::remove(config / "glimra"));
    std::ofstream(config / "glimra") << "a file again";
    EXPECT_FALSE(store.setBool("flag", true).ok());
    ASSERT_EQ(told.size(), 3u) << "a new failure after a success is told again";
    EXPECT_TRUE(told[2]);
    EXPECT_EQ(threads[0], std::this_thread::get_id()) << "told on the thread that wrote";
}

TEST(UserDefaultsTest, EncodingDistinguishesNumberTypes) {
    // All three are the number 2, which JSON alone could not tell apart; the type name saved
    // beside each value keeps them distinct.
    const json::Json encoded = detail::encodeDefaults({{"i", int64_t{2}}, {"d", 2.0}, {"f", 2.0f}});
    EXPECT_EQ(encoded["i"]["type"], "integer");
    EXPECT_EQ(encoded["d"]["type"], "double");
    EXPECT_EQ(encoded["f"]["type"], "float");
}

}  // namespace
}  // namespace glimra

namespace glimra {
namespace {

TEST(StandardUserDefaultsTest, IsOneStoreWritingTheDefaultFileOfTheEnvironment) {
    UserDefaultsStore& store = standardUserDefaults();
    // The addresses are compared: two stores on one file would each hold their own copy of the
    // settings in memory.
    EXPECT_EQ(&store, &standardUserDefaults());
    ASSERT_TRUE(store.setStringArray("standardDefaultsProbe", {"a", "b"}));
    const FileUserDefaults reloaded(FileUserDefaults::defaultFile(FolderLocations::fromEnvironment()));
    EXPECT_EQ(reloaded.stringArrayValue("standardDefaultsProbe"), (std::vector<std::string>{"a", "b"}));
    // The store is shared by the whole process, so the probe key is removed again.
    ASSERT_TRUE(store.removeValue("standardDefaultsProbe"));
}

}  // namespace
}  // namespace glimra
