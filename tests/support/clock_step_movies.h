#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/flash_and_beep.h"
#include "tests/support/matroska_rewrite.h"

// Movies whose clock breaks as users' files do, made with the ffmpeg command line at test time:
// camcorder takes joined end to end, and pictures whose clock steps back in a file without decoding
// stamps. Each shows a flash with a 1 kHz beep (0.2 s, half scale) where picture and sound meet.
namespace glimra::testing {

// Two takes of 2 s joined end to end, each with a flash and a beep at 1 s of its own, the second
// stamped 1000 s later or earlier (see below); in each take the sound ends `soundOver` seconds past its picture
// (negative: before it), the track that ends last running the whole 2 s; in transport streams the
// sound may also start `soundLead` seconds before the picture (negative: after it), both ending at
// 2 s, as camcorders and many recorders write them (H.264 and AAC). Transport streams are
// joined byte for byte (as camcorder segments and split recordings are put together); in Matroska
// every block of the second take is restamped (10 s earlier, see start()); a fragmented movie,
// whose decoding stamps cannot go back, is written with the second take's stamps 1000 s later. Each plays 4 s from
// start(), its flashes and beeps 1 s and 3 s after it.
struct JoinedTakes {
    std::string container;  // ts, mkv or mp4 (fragmented)
    double soundOver = 0;
    bool behind = false;
    double soundLead = 0;

    // Where the first take starts: a Matroska file's times count from its container's zero, so that
    // a second take stamped earlier is stamped 10 s earlier there, after a first take 10 s in.
    double start() const { return container == "mkv" && behind ? 10 : 0; }

    // How much further than 1 s and 3 s from start() the coding may put a flash and its beep: AAC
    // sound starts a frame of 1024 samples before its first sample and is padded to whole frames,
    // so that the second take follows on up to two frames later.
    double codingSlack() const { return soundLead != 0 ? 2 * 1024 / 48000.0 : 0; }

    std::string name() const {
        const std::string over = soundOver < 0   ? "sound-short"
                                 : soundOver > 0 ? "sound-long"
                                 : soundLead > 0 ? "sound-early"
                                 : soundLead < 0 ? "sound-late"
                                                 : "sound-even";
        return "takes-" + over + (behind ? "-behind." : "-ahead.") + container;
    }
};

inline std::vector<JoinedTakes> joinedTakes() {
    std::vector<JoinedTakes> all;
    for (const char* container : {"ts", "mkv", "mp4"}) {
        for (const double over : {-0.12, 0.0, 0.12}) {
            for (const bool behind : {false, true}) {
                if (!(behind && std::string(container) == "mp4"))
                    all.push_back({container, over, behind});
            }
        }
    }
    for (const double lead : {0.2, -0.2}) {
        for (const bool behind : {false, true})
            all.push_back({"ts", 0, behind, lead});
    }
    return all;
}

// Writes the joined takes at `path` (and what they are made of beside it); an empty string on
// success, else what failed.
inline std::string writeJoinedTakes(const std::filesystem::path& path, const JoinedTakes& takes) {
    const double pictureSeconds = 2 - std::max(takes.soundOver, 0.0);
    const double soundSeconds = 2 + std::min(takes.soundOver, 0.0);
    if (takes.container == "ts") {
        TwoFlashRecording take = transportStreamTake();
        take.pictureSeconds = pictureSeconds;
        take.soundSeconds = soundSeconds;
        take.soundLead = takes.soundLead;
        // As camcorders code them: the demuxer stamps only the first of the frames of AAC sound
        // that one of the stream's packets carries.
        if (takes.soundLead != 0)
            take.output = {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};
        return writeJoinedTransportStreams(path, takes.behind ? 1000 : 0, takes.behind ? 0 : 1000, take);
    }
    // One recording of 4 s whose first take's shorter track leaves out its last part.
    const std::string cut = "not(between(t\\," + std::to_string(std::min(pictureSeconds, soundSeconds)) + "\\,1.999))";
    std::string picture = "select='" + (pictureSeconds < 2 ? cut : "1") + "'";
    std::string sound = "aselect='" + (soundSeconds < 2 ? cut : "1") + "'";
    std::vector<std::string> output = {"-c:v", "libx264", "-preset", "ultrafast", "-force_key_frames",
                                       "2",    "-c:a",    "aac"};
    if (takes.container == "mp4") {
        picture += ",setpts='PTS+if(gte(T,2),1000/TB,0)'";
        sound += ",asetpts='PTS+if(gte(T,2),1000/TB,0)'";
        output.insert(output.end(), {"-movflags", "frag_keyframe+empty_moov+default_base_moof"});
    } else {
        output.insert(output.end(), {"-output_ts_offset", std::to_string(takes.start()), "-f", "matroska"});
    }
    const std::filesystem::path written = takes.container == "mp4" ? path.string() : path.string() + ".clean.mkv";
    std::vector<std::string> arguments = {
        "-f",
        "lavfi",
        "-i",
        "color=c=black:s=160x90:r=30:d=4,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='between(t,1,1.2)+"
        "between(t,3,3.2)'",
        "-f",
        "lavfi",
        "-i",
        "aevalsrc=0.5*sin(2*PI*1000*t)*(between(t\\,1\\,1.2)+between(t\\,3\\,3.2)):s=48000:d=4",
        "-fps_mode",
        "passthrough",
        "-vf",
        picture,
        "-af",
        sound};
    arguments.insert(arguments.end(), output.begin(), output.end());
    arguments.push_back(written.string());
    if (std::string failed = runFfmpeg(arguments); !failed.empty() || takes.container == "mp4")
        return failed;
    MatroskaRewrite restamped;
    const int64_t shift = takes.behind ? -10'000 : 1'000'000;
    const auto second = int64_t(takes.start() * 1000) + 2000;
    restamped.stamp = [shift, second](bool, int64_t time) { return uint64_t(time >= second ? time + shift : time); };
    return rewriteMatroska(written, path, restamped);
}

// Small pictures whose clock steps back `back` seconds at a key picture `at` seconds in (every
// picture from there on stamped that much early), in Matroska, which stores no decoding stamps:
// `rate` pictures a second coded with `bFrames` B-frames, 1.5 s more after the step, and a flash
// with its beep half a second after it, stamped where the picture's clock puts it. The sound keeps
// its clock. The file's stamps start kStart seconds in (a Matroska file's times count from its
// container's zero), so that none steps back before zero.
struct SteppingPicture {
    static constexpr double kStart = 2;
    int rate = 30;
    int bFrames = 0;
    double back = 0.7;
    double at = 2;

    double length() const { return at + 1.5; }  // of the recording, from kStart
    double flash() const {
        return at + 0.5;
    }  // of the recording: where the beep is, and the flash where the step is placed
    // Whether the step brings a picture before the one shown before it: a shorter step only
    // shortens a picture, and the pictures stay where they are stamped.
    bool placed() const { return back * rate > 1; }
    std::string name() const {
        return "step-" + std::to_string(int(back * 10)) + "-at-" + std::to_string(int(at * 10)) + "-" +
               std::to_string(rate) + "fps-" + std::to_string(bFrames) + "b.mkv";
    }
};

// Writes the movie at `path` (and its clean file beside it); an empty string on success, else what
// failed.
inline std::string writeSteppingPicture(const std::filesystem::path& path, const SteppingPicture& movie) {
    const std::string flash = std::to_string(movie.flash());
    const std::filesystem::path clean = path.string() + ".clean.mkv";
    const std::string written = runFfmpeg(
        {"-f",
         "lavfi",
         "-i",
         "color=c=black:s=64x36:r=" + std::to_string(movie.rate) + ":d=" + std::to_string(movie.length()) +
             ",drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='between(t," + flash + "," + flash + "+0.2)'",
         "-f",
         "lavfi",
         "-i",
         "aevalsrc=0.5*sin(2*PI*1000*t)*between(t\\," + flash + "\\," + flash +
             "+0.2):s=48000:d=" + std::to_string(movie.length()),
         "-c:v",
         "libx264",
         "-bf",
         std::to_string(movie.bFrames),
         "-force_key_frames",
         std::to_string(movie.at),
         "-c:a",
         "aac",
         "-output_ts_offset",
         std::to_string(SteppingPicture::kStart),
         "-f",
         "matroska",
         clean.string()});
    if (!written.empty())
        return written;
    // Times count from the first picture's, which the muxer may put a little after zero.
    auto first = std::make_shared<std::optional<int64_t>>();
    MatroskaRewrite stepBack;
    const auto at = int64_t(movie.at * 1000 + 0.5);
    const auto back = int64_t(movie.back * 1000 + 0.5);
    const auto half = int64_t(500 / movie.rate);
    stepBack.stamp = [first, at, back, half](bool sound, int64_t time) {
        if (sound)
            return uint64_t(time);
        if (!*first)
            *first = time;
        return uint64_t(time - **first >= at - half ? time - back : time);
    };
    return rewriteMatroska(clean, path, stepBack);
}

}  // namespace glimra::testing
