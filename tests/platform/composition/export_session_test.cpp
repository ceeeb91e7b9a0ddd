#include "platform/composition/export_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/media/asset_probe.h"
#include "tests/platform/composition/clips.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::composition {
namespace {

using namespace testclips;
namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One video track with a picture-in-picture copy of itself, and the clip's audio.
std::shared_ptr<Composition> makeComposition(const std::string& clip, double seconds = 1.0) {
  auto c = std::make_shared<Composition>();
  const TrackId full = *c->addTrack(MediaType::Video);
  const TrackId pip = *c->addTrack(MediaType::Video);
  const TrackId audio = *c->addTrack(MediaType::Audio);
  EXPECT_TRUE(c->insertTimeRange(full, clip, -1, span(0, seconds), sec(0)).ok());
  EXPECT_TRUE(c->insertTimeRange(pip, clip, -1, span(0, seconds), sec(0)).ok());
  EXPECT_TRUE(c->insertTimeRange(audio, clip, -1, span(0, seconds), sec(0)).ok());
  return c;
}

std::shared_ptr<VideoComposition> makeVideo(const Composition& c, media::PixelSize size) {
  auto v = std::make_shared<VideoComposition>();
  v->renderSize = size;
  v->frameDuration = {1, 30};
  VideoInstruction instruction{{MediaTime::zero(), c.duration()}};
  LayerInstruction pip(2);
  pip.setTransformRamp({0.25, 0, 0, 0.25, 0, 0}, {0.25, 0, 0, 0.25, 100, 80}, {MediaTime::zero(), c.duration()});
  instruction.layers = {pip, LayerInstruction(1)};
  v->instructions = {instruction};
  // Exports call the overlay from several rendering threads at once: it keeps no state.
  v->overlay = [](graphics::Frame& frame, const MediaTime&) { frame.row(0)[0] = 0xFFFFFFFF; };
  return v;
}

class ExportSessionTest : public ::testing::Test {
 protected:
  std::string clip = glimra::testing::standardClip(glimra::testing::StandardClip::BarsAndTone).string();
  fs::path folder = glimra::testing::makeTempFolder("export");
};

TEST_F(ExportSessionTest, ExportsMp4AndMov) {
  for (ExportFileType type : ExportSession::supportedFileTypes()) {
    const fs::path destination = folder / (std::string("movie") + ExportSession::fileExtension(type));
    auto composition = makeComposition(clip);
    ExportSession session(composition);
    session.setVideoComposition(makeVideo(*composition, {160, 120}));
    session.setOutputPath(destination.string());
    session.setOutputFileType(type);
    std::atomic<bool> completed{false};
    session.exportAsynchronously([&] { completed = true; });
    while (!completed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(session.status(), ExportStatus::Completed) << session.error()->detail;
    EXPECT_FLOAT_EQ(session.progress(), 1.0f);

    auto info = media::probeAsset(destination.string());
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->containerFormat.find(type == ExportFileType::Mov ? "mov" : "mp4") != std::string::npos ||
                  info->containerFormat.find("mov") != std::string::npos,
              true);
    EXPECT_NEAR(info->duration.seconds(), 1.0, 0.05);
    ASSERT_TRUE(info->hasVideo());
    EXPECT_EQ(info->firstTrack(media::TrackKind::Video)->naturalSize, (media::PixelSize{160, 120}));
    ASSERT_TRUE(info->hasAudio());
    EXPECT_EQ(info->firstTrack(media::TrackKind::Audio)->sampleRate, 48000);
    EXPECT_EQ(info->firstTrack(media::TrackKind::Audio)->channels, 2);
  }
  // Nothing but the two movies is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST_F(ExportSessionTest, CancelledAndFailedExportsLeaveTheDestinationAlone) {
  const fs::path destination = folder / "existing.mp4";
  glimra::testing::writeTextFile(destination, "the user's earlier export");

  {  // Cancelled while running: the third frame's filter pulls the plug.
    auto composition = makeComposition(clip);
    ExportSession session(composition);
    auto video = makeVideo(*composition, {160, 120});
    std::atomic<int> filtered{0};
    video->filterHandler = [&](graphics::Frame frame, const MediaTime&) {
      if (++filtered == 3) session.cancel();
      return frame;
    };
    session.setVideoComposition(video);
    session.setOutputPath(destination.string());
    std::atomic<bool> completed{false};
    session.exportAsynchronously([&] { completed = true; });
    while (!completed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(session.status(), ExportStatus::Cancelled);
    EXPECT_FALSE(session.error().has_value());
    EXPECT_LT(filtered.load(), 10);
  }
  struct Failure {
    const char* name;
    std::shared_ptr<Composition> composition;
    bool validVideo;
    ExportErrorCode code;
  };
  auto unreadable = makeComposition(clip);
  unreadable->track(1)->segments[0].sourcePath = (folder / "gone.mov").string();
  const Failure failures[] = {
      {"unreadable source", unreadable, true, ExportErrorCode::SourceUnreadable},
      {"invalid video composition", makeComposition(clip), false, ExportErrorCode::InvalidComposition},
      {"empty composition", std::make_shared<Composition>(), true, ExportErrorCode::InvalidComposition},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    ExportSession session(f.composition);
    auto video = makeVideo(*f.composition, {160, 120});
    if (!f.validVideo) video->instructions[0].timeRange.duration = sec(0.5);
    session.setVideoComposition(video);
    session.setOutputPath(destination.string());
    session.exportSynchronously();
    EXPECT_EQ(session.status(), ExportStatus::Failed);
    ASSERT_TRUE(session.error().has_value());
    EXPECT_EQ(session.error()->code, f.code);
    EXPECT_FALSE(session.error()->userMessage.empty());
  }
  EXPECT_EQ(readFile(destination), "the user's earlier export");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace glimra::composition
