// Pictures stored in another order than they are shown (B-frames) are no break in the file's clock,
// however seldom they come: slideshows, timelapses and takes of a still screen keep their length,
// and their flash and beep stay where they were, through the probe and the frame reader.
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media/asset_probe.h"
#include "platform/media/video_frame_reader.h"
#include "tests/support/flash_and_beep.h"
#include "tests/support/reordered_movies.h"
#include "tests/support/test_environment.h"

namespace glimra::media {
namespace {

namespace fs = std::filesystem;
using testing::PictureCoding;
using testing::ReorderedMovie;

const fs::path& folder() {
    static const fs::path made = testing::makeTempFolder("reordered");
    return made;
}

// Pictures in five seconds: one every 5 s, every 2 s, 1, 2, 5 and 30 a second.
constexpr int kRatesPerFive[] = {1, 2, 5, 10, 25, 150};

// One container and one coding per test, so that the table runs in parallel; each tries every rate
// with the sound ending with the picture and running on 5 s past it (a file whose picture ends
// early is read through for breaks).
class ReorderedPicturesTest : public ::testing::TestWithParam<std::tuple<const char*, PictureCoding>> {};

TEST_P(ReorderedPicturesTest, KeepTheirLengthAndTheirFlashWithTheBeep) {
    const std::string container = std::get<0>(GetParam());
    for (const int ratePerFive : kRatesPerFive) {
        for (const double soundTail : {0.0, 5.0}) {
            const ReorderedMovie movie{ratePerFive, std::get<1>(GetParam()), container, soundTail};
            SCOPED_TRACE(movie.name());
            const std::string path = (folder() / movie.name()).string();
            ASSERT_EQ(testing::writeReorderedMovie(path, movie), "");
            const double frame = 1 / movie.rate();

            const MediaResult<AssetInfo> info = probeAsset(path);
            ASSERT_TRUE(info) << errorName(info.error());
            EXPECT_NEAR(info->duration.seconds(), testing::statedLength(path), 0.1);
            ASSERT_NE(info->firstTrack(TrackKind::Video), nullptr);

            const std::vector<testing::ShownPicture> pictures = testing::picturesInOrder(path);
            ASSERT_EQ(pictures.size(), size_t{ReorderedMovie::kPictures});
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_NEAR(pictures[i].time.seconds(), double(i) * frame, 0.05) << i;
            const std::vector<double> flashes = testing::flashStarts(pictures);
            ASSERT_EQ(flashes.size(), 1u);
            EXPECT_NEAR(flashes.front(), movie.flash(), 0.05);
            EXPECT_NEAR(testing::firstBeepSeconds(path), movie.flash(), 0.03);

            // A seek into the flash shows it (at 30 a second the flash is too short for the reader's
            // seeks in Matroska, whose stamps are rounded to the millisecond).
            if (ratePerFive > 25)
                continue;
            auto reader = VideoFrameReader::open(path);
            ASSERT_TRUE(reader) << errorName(reader.error());
            ASSERT_EQ(reader.value()->seek(MediaTime::fromSeconds(movie.flash() + frame / 2)), MediaError::None);
            const auto shown = reader.value()->next();
            ASSERT_TRUE(shown) << errorName(shown.error());
            EXPECT_NEAR(shown->presentationTime().seconds(), movie.flash(), 0.05);
            EXPECT_TRUE(testing::brightInTheMiddle(*shown));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReorderedPicturesTest,
                         ::testing::Combine(::testing::Values("mp4", "mkv", "ts"),
                                            ::testing::ValuesIn(testing::pictureCodings())),
                         [](const auto& info) {
                             std::string name =
                                 std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                             for (char& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
}  // namespace glimra::media
