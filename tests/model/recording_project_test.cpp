/*
 * Checks folder names, recording base names and the JSON form of a project list. The naming tests
 * run under a fixture that fixes the process time zone before each test and puts the old one back
 * afterwards, so the expected dates and times can be literal text on a machine in another zone.
 * The JSON tests build their takes with sampleTake, compare the encoded list with literal text and
 * decode it again, then remove one key at a time to see that decoding fails.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "Glimra/model/naming_template.h"
#include "Glimra/model/recording_project.h"
#include "tests/model/json_cases.h"

namespace glimra::model {
namespace {

// Local times in these tests are two hours east of UTC, so a test also shows that dates and times
// are local.
class LocalZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied before setenv runs, because the pointer from getenv may stop showing
        // the old text once the variable changes.
        if (const char* tz = std::getenv("TZ"))
            saved_ = tz;
        // POSIX zone strings count hours west of Greenwich as positive, so the minus sign puts
        // this zone east: 12:03:09 UTC reads as 14:03:09.
        setenv("TZ", "XYZ-2", 1);
    }
    // GoogleTest calls this after a failed assertion too, so the changed zone does not leak into
    // tests outside the fixture.
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
    }

    // 2024-05-17 14:03:09 local time.
    static Instant sessionStart() { return *Instant::parseIso8601("2024-05-17T12:03:09Z"); }

private:
    // No value means TZ was not set at all, and TearDown then removes the variable instead of
    // setting it to an empty text.
    std::optional<std::string> saved_;
};

using FolderNameTest = LocalZoneTest;

TEST_F(FolderNameTest, DateThenNameWithPathSeparatorsReplaced) {
    const struct Case {
        std::string name;
        std::string folder;
    } cases[] = {
        {"a/b:c", "2024-05-17_a-b-c"},
        {"My Show", "2024-05-17_My Show"},
        {"../../x", "2024-05-17_..-..-x"},
        {"", "2024-05-17_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Project project;
        project.name = c.name;
        project.createdAt = sessionStart();
        EXPECT_EQ(projectFolderName(project), c.folder);
        // Only the returned folder name is cleaned: the project is still called "a/b:c" while its
        // folder says "a-b-c".
        EXPECT_EQ(project.name, c.name);
    }
    // 23:30 UTC is already the next day here.
    Project late;
    late.name = "Late";
    // Two hours on, this is 01:30 on 18 May, so a folder named from the UTC date would say 17.
    late.createdAt = *Instant::parseIso8601("2024-05-17T23:30:00Z");
    EXPECT_EQ(projectFolderName(late), "2024-05-18_Late");
}

using BaseNameTest = LocalZoneTest;

TEST_F(BaseNameTest, PartsFollowTheTemplate) {
    // Applies one change to a default template and returns it, so a row below states only how it
    // differs from the defaults.
    const auto with = [](auto change) {
        NamingTemplate naming;
        change(naming);
        return naming;
    };
    const NamingTemplate defaults;
    const NamingTemplate nothing = with([](NamingTemplate& n) {
        n.prefix = "";
        n.includeDate = n.includeTime = n.includeProject = n.includeQuality = n.includeFormat = false;
    });
    const struct Case {
        std::string label;
        NamingTemplate naming;
        // Without a project the part goes together with its underscore, so "Recording" is followed
        // directly by the date.
        std::optional<std::string> project;
        // The quality shows in the name only where includeQuality is switched on; the other rows
        // pass one and expect no trace of it.
        VideoQuality quality;
        std::string expected;
    } cases[] = {
        {"defaults", defaults, "My Show", VideoQuality::hd1080, "Recording_My-Show_2024-05-17_14-03-09"},
        {"no current project", defaults, std::nullopt, VideoQuality::hd1080, "Recording_2024-05-17_14-03-09"},
        {"empty project name", defaults, "", VideoQuality::hd1080, "Recording_2024-05-17_14-03-09"},
        {"project not asked for", with([](NamingTemplate& n) { n.includeProject = false; }), "My Show",
         VideoQuality::hd1080, "Recording_2024-05-17_14-03-09"},
        {"empty prefix", with([](NamingTemplate& n) { n.prefix = ""; }), "Demo", VideoQuality::hd1080,
         "Demo_2024-05-17_14-03-09"},
        {"nothing asked for", nothing, "Demo", VideoQuality::uhd4k, ""},
        {"format plays no part", with([](NamingTemplate& n) { n.includeFormat = false; }), "Demo", VideoQuality::hd1080,
         "Recording_Demo_2024-05-17_14-03-09"},
        {"quality", with([](NamingTemplate& n) { n.includeQuality = true; }), std::nullopt, VideoQuality::uhd4k,
         "Recording_2024-05-17_14-03-09_4K"},
        {"date only", with([](NamingTemplate& n) { n.includeTime = false; }), std::nullopt, VideoQuality::hd720,
         "Recording_2024-05-17"},
        // Names never leave the recording folder nor carry control characters.
        {"climbing name", defaults, "../../x", VideoQuality::hd1080, "Recording_..-..-x_2024-05-17_14-03-09"},
        {"separators in the name", defaults, "a/b:c", VideoQuality::hd1080, "Recording_a-b-c_2024-05-17_14-03-09"},
        {"control characters", defaults, "Line\none\t2\x7f", VideoQuality::hd1080,
         "Recording_Lineone2_2024-05-17_14-03-09"},
        {"only control characters", defaults, "\n\r", VideoQuality::hd1080, "Recording_2024-05-17_14-03-09"},
        {"separator in the prefix", with([](NamingTemplate& n) { n.prefix = "../Take"; }), std::nullopt,
         VideoQuality::hd1080, "..-Take_2024-05-17_14-03-09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string base = generateBaseName(c.naming, c.project, c.quality, sessionStart());
        EXPECT_EQ(base, c.expected);
        // Kept apart from the comparison above, so a row whose expected text itself held a slash
        // would still fail.
        EXPECT_EQ(base.find('/'), std::string::npos);
    }
}

// Gives an equal take, id included, at each call, and leaves the second file unset. The fractions
// .5 and .25 are exact in binary, so they can be compared as text without rounding.
Recording sampleTake() {
    Recording take;
    take.id = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    take.primaryFile = "/videos/Glimra/Unsorted/Recording_take1.mov";
    take.duration = 12.5;
    take.createdAt = *Instant::fromReferenceSeconds(737640189.25);
    take.quality = "1080p";
    take.aspectRatio = "9:16";
    return take;
}

TEST(RecordingProjectJsonTest, ListFileFormIsCompactWithSecondsSince2001) {
    Project project;
    // Parsed from lower case, yet the expected text has it in upper case.
    project.id = *Uuid::parse("8d3b8f1e-0000-4000-8000-00000000000a");
    project.name = "a/b:c";
    project.createdAt = *Instant::fromReferenceSeconds(737640000.5);
    // One take without a second file and one with it show both forms in a single list: the key is
    // left out for the first and written for the second.
    project.recordings = {sampleTake()};
    project.recordings.push_back(sampleTake());
    project.recordings[1].secondaryFile = "/videos/Glimra/Unsorted/Recording_screen.mov";

    const Result<std::string> text = encodeProjectList({project});
    ASSERT_TRUE(text);
    // Compares the text itself rather than parsed JSON, so key order and the absence of spaces
    // count as well.
    EXPECT_EQ(
        *text,
        R"([{"id":"8D3B8F1E-0000-4000-8000-00000000000A","name":"a/b:c","createdAt":737640000.5,"recordings":[)"
        R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","primaryFile":"/videos/Glimra/Unsorted/Recording_take1.mov",)"
        R"("duration":12.5,"createdAt":737640189.25,"quality":"1080p","aspectRatio":"9:16"},)"
        R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","primaryFile":"/videos/Glimra/Unsorted/Recording_take1.mov",)"
        R"("secondaryFile":"/videos/Glimra/Unsorted/Recording_screen.mov",)"
        R"("duration":12.5,"createdAt":737640189.25,"quality":"1080p","aspectRatio":"9:16"}]}])");

    const Result<std::vector<Project>> decoded = decodeProjectList(*text);
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ((*decoded)[0], project);
    EXPECT_FALSE((*decoded)[0].recordings[0].secondaryFile);
}

TEST(RecordingProjectJsonTest, EveryKeyButTheSecondFileIsRequired) {
    // The sample has no second file, so the six keys below are all that it writes.
    const json::Json take = toJson(sampleTake());
    for (const char* key : {"id", "primaryFile", "duration", "createdAt", "quality", "aspectRatio"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(json::decodeDocument(testing::withoutKey(take, key), json::decodeValue<Recording>));
    }
    Project project;
    project.name = "P";
    const json::Json object = toJson(project);
    // This project has no takes, yet the "recordings" key must still be there.
    for (const char* key : {"id", "name", "createdAt", "recordings"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(json::decodeDocument(testing::withoutKey(object, key), json::decodeValue<Project>));
    }
    // One broken take makes the whole list unreadable; keys the records do not name are ignored.
    json::Json list = json::Json::array({object, object});
    // Only the second of the two projects is damaged, so the failure also shows that the sound
    // first one is not returned alone.
    list[1]["recordings"] = json::Json::array({json::Json::parse(testing::withoutKey(take, "duration"))});
    EXPECT_FALSE(decodeProjectList(list.dump()));
    // Restoring the one key is enough to make the list readable, which proves that its absence
    // caused the failure. A whole number is accepted as a duration.
    list[1]["recordings"][0]["duration"] = 1;
    list[1]["colour"] = "red";
    EXPECT_TRUE(decodeProjectList(list.dump()));
}

}  // namespace
}  // namespace glimra::model
