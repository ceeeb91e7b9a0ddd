#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include "platform/foundation/file_descriptor.h"
#include "platform/media/take_record.h"
#include "platform/media/video_frame_reader.h"
#include "tests/support/media_fixtures.h"

namespace glimra::testing {

// Holds the lock of the record of takes being written, as another program's change or a slow disk
// would, until destroyed: a take started meanwhile enters the record, and gets its file, only then.
class TakeRecordHeld {
public:
    TakeRecordHeld() {
        const std::filesystem::path folder = media::TakeRecord::shared().folder();
        std::filesystem::create_directories(folder);
        lock_.adopt(::open((folder / "takes.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        EXPECT_EQ(::flock(lock_.get(), LOCK_EX), 0);
    }

private:
    FileDescriptor lock_;
};

// How a take runs while its file waits (TakeRecordHeld): for how long (0.3, 1 and 3 s), and whether
// it is stopped before the file is ready or records on once it is.
struct WaitingFileCase {
    double waitingSeconds;
    bool stoppedFirst;
    // "0.3_stopped", "3.0_on": for the trace and the file's name.
    std::string name() const {
        return std::to_string(waitingSeconds).substr(0, 3) + (stoppedFirst ? "_stopped" : "_on");
    }
};
// The test pictures (makeTestFrame) of a take's file, in the order they play: the number each
// carries and when it plays.
inline std::vector<std::pair<int, MediaTime>> numberedPicturesInFile(const std::filesystem::path& path) {
    std::vector<std::pair<int, MediaTime>> pictures;
    auto reader = media::VideoFrameReader::open(path.string());
    EXPECT_TRUE(reader) << path;
    while (reader) {
        auto frame = (*reader)->next();
        if (!frame)
            break;
        pictures.emplace_back(frameIndexOf(*frame), frame->presentationTime());
    }
    return pictures;
}
// The same as the numbers alone, and when the first plays.
struct PicturesInFile {
    std::vector<int> numbers;
    std::optional<MediaTime> first;
};
inline PicturesInFile picturesInFile(const std::filesystem::path& path) {
    PicturesInFile pictures;
    for (const auto& [number, time] : numberedPicturesInFile(path)) {
        pictures.first = pictures.first.value_or(time);
        pictures.numbers.push_back(number);
    }
    return pictures;
}

inline constexpr WaitingFileCase kWaitingFileCases[] = {{0.3, true},  {1, true},  {3, true},
                                                        {0.3, false}, {1, false}, {3, false}};

}  // namespace glimra::testing
