// What an export does at its destination, on the platform's export session: an earlier file there
// survives an export that fails or is cancelled, a folder there is refused, and nothing else in the
// destination's folder changes.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "Glimra/export/pip_exporter.h"
#include "tests/export/export_fixtures.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/mounted_folder.h"
#include "tests/support/test_environment.h"

namespace glimra::exporter::testing {
namespace {

namespace fs = std::filesystem;

// A set makes the comparison independent of the order in which the directory is listed. Subfolders
// appear by name and are not entered.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Gives an empty string when the file is missing or empty, so a comparison with "earlier" fails in
// those cases too.
std::string firstLine(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

class ExportDestinationTest : public ::testing::Test {
protected:
    // Sets the scene the tests share: a two-second recording, a project that uses it, and a
    // destination that already holds a text file reading "earlier".
    ExportDestinationTest() {
        ::glimra::testing::TestClipSpec spec;
        spec.seconds = 2;
        EXPECT_EQ(::glimra::testing::writeTestClip(take, spec), "");
        fs::create_directory(destinationFolder);
        ::glimra::testing::writeTextFile(destination, "earlier");
        project.tracks = {trackOf(model::TrackType::primary, {clipOf(take.string(), 0, 2)})};
    }

    // Makes a new exporter from the project as it is at the call, so a test that changes the
    // project must do so before. The progress callback is left empty.
    editor::ExportOutcome run(const fs::path& to, ExportServices services = {}) {
        PiPExporter exporter(project, std::move(services));
        return exporter.exportTo(to.string(), {}, cancelled);
    }

    const fs::path sources = ::glimra::testing::makeTempFolder("destination-sources");
    const fs::path take = sources / "take.mov";
    // A folder of its own, apart from the recordings, so that listing it shows the destination and
    // whatever an export left beside it.
    const fs::path destinationFolder = ::glimra::testing::makeTempFolder("destination") / "Exports";
    const fs::path destination = destinationFolder / "movie.mp4";
    model::TimelineProject project;
    std::atomic<bool> cancelled{false};
};

TEST_F(ExportDestinationTest, AnExportThatFailsWhileWritingLeavesTheEarlierFile) {
    ExportServices services;
    // The recording goes away once the stages have read it: the session cannot decode it.
    services.makeSession =
        [this, sessions = platformExportSessions()](std::shared_ptr<const composition::Composition> composition) {
            // Removing the file any sooner would stop the export in its stages, before there is a
            // session to fail.
            fs::remove(take);
            return sessions(std::move(composition));
        };
    const editor::ExportOutcome outcome = run(destination, services);
    ASSERT_TRUE(outcome);
    // No value in error sets this failure apart from one such as exportCancelled, which the next
    // test expects.
    EXPECT_FALSE(outcome->error) << "the session's own error";
    EXPECT_EQ(
        outcome->description,
        "The movie could not be exported because \u201ctake.mov\u201d cannot be read. The file could not be found.")
        << "the recording that went is named, with the reason";
    EXPECT_EQ(firstLine(destination), "earlier");
    // The listing also rules out a partly written file under another name, which the check of the
    // first line would miss.
    EXPECT_EQ(namesIn(destinationFolder), std::set<std::string>{"movie.mp4"});
}

TEST_F(ExportDestinationTest, ACancelledExportLeavesTheEarlierFile) {
    // The first filtered frame cancels the session, so part of the movie has been written by then.
    project.effectSegments.push_back(model::EffectSegment{});
    // A shared slot for the session: makeSession fills it and makeFilterHandler reads it, though
    // each is a separate lambda. The outer pointer keeps the slot alive for both.
    auto session = std::make_shared<std::shared_ptr<MovieExportSession>>();
    ExportServices services;
    services.makeSession =
        [session, sessions = platformExportSessions()](std::shared_ptr<const composition::Composition> composition) {
            *session = sessions(std::move(composition));
            return *session;
        };
    // Reads the slot when it is called, so the session has to exist by then. With an empty slot
    // the weak pointer would be empty too, nothing would be cancelled and the export would run to
    // its end.
    services.makeFilterHandler = [session](const std::optional<render::CinematicFilter>&, float,
                                           std::vector<model::EffectSegment>, render::FilterRenderQuality) {
        // Held weakly: the session holds this handler through its video composition.
        return composition::FrameFilterHandler(
            [weak = std::weak_ptr<MovieExportSession>(*session)](graphics::Frame frame, const MediaTime&) {
                // The lock gives null once the session is gone; the frame then passes through
                // unchanged.
                if (const std::shared_ptr<MovieExportSession> running = weak.lock())
                    running->cancel();
                return frame;
            });
    };
    // The fixture's cancelled flag stays false here, so the verdict has to come from the session's
    // own cancellation.
    EXPECT_EQ(run(destination, services), editor::ExportFailure::of(editor::ExportError::exportCancelled));
    EXPECT_EQ(firstLine(destination), "earlier");
    EXPECT_EQ(namesIn(destinationFolder), std::set<std::string>{"movie.mp4"});
}

TEST_F(ExportDestinationTest, AFolderAtTheDestinationIsRefused) {
    // The folder is named like a movie, so its name gives no other ground for the refusal.
    const fs::path folder = destinationFolder / "Final.mp4";
    fs::create_directory(folder);
    ::glimra::testing::writeTextFile(folder / "inside.txt", "kept");
    const editor::ExportOutcome outcome = run(folder);
    ASSERT_TRUE(outcome);
    EXPECT_NE(outcome->description.find("folder"), std::string::npos) << outcome->description;
    EXPECT_EQ(namesIn(destinationFolder), (std::set<std::string>{"Final.mp4", "movie.mp4"}));
    // What the folder holds must survive as well: a rename or a removal that took the folder away
    // would lose inside.txt.
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"inside.txt"});
    EXPECT_EQ(firstLine(destination), "earlier");
}

TEST_F(ExportDestinationTest, AnExportToAFullDiskNamesTheFolderAndLeavesNothingThere) {
    const fs::path exports = ::glimra::testing::makeTempFolder("full-disk") / "Exports";
    std::string why;
    // A disk of 256 KiB, mounted at the exports folder. Where it cannot be made, the answer is
    // null with the reason in why, and the test is skipped, not failed.
    const auto disk = ::glimra::testing::MountedFolder::make(exports, 256 * 1024, why);
    if (!disk)
        GTEST_SKIP() << why;
    disk->fill();
    const editor::ExportOutcome outcome = run(exports / "movie.mp4");
    ASSERT_TRUE(outcome);
    // The sentence names the folder and not movie.mp4, since free space is a matter of the place.
    EXPECT_EQ(outcome->description, "The movie could not be written to \u201c" + exports.string() +
                                        "\u201d. Check that there is enough free disk space there.");
    disk->empty();
    EXPECT_TRUE(namesIn(exports).empty()) << "no part of the movie is left behind";
}

TEST_F(ExportDestinationTest, ACompletedExportReplacesTheEarlierFile) {
    ASSERT_EQ(run(destination), std::nullopt);
    // The replaced text shows that the earlier file gave way, and the listing below that the
    // finished movie took its name with nothing left beside it.
    EXPECT_NE(firstLine(destination), "earlier");
    EXPECT_EQ(namesIn(destinationFolder), std::set<std::string>{"movie.mp4"});
}

}  // namespace
}  // namespace glimra::exporter::testing
