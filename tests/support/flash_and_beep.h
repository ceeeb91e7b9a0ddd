#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/process_runner.h"
#include "platform/media/audio_reader.h"
#include "platform/media/video_frame_reader.h"
#include "tests/support/matroska_rewrite.h"

// Clips made with the ffmpeg command line at test time, in the containers users bring (camcorder
// and disc streams, browser recordings), that show when picture and sound meet: black pictures
// with one white flash and silence with one 1 kHz beep at the same moment. Measured back through
// our own readers.
namespace glimra::testing {

// Runs /usr/bin/ffmpeg quietly with these arguments; an empty string on success, else its errors.
inline std::string runFfmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"-v", "error", "-y", "-nostdin"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const auto outcome = runProcess({"/usr/bin/ffmpeg", all});
    if (!outcome)
        return "ffmpeg did not start";
    return outcome.value().exitStatus == 0 ? "" : "ffmpeg failed: " + outcome.value().standardError;
}

struct FlashClipSpec {
    double seconds = 3;
    double flashAt = 2;  // when picture and sound meet, seconds from the start of the picture
    // The sound track starts this much after the picture, its beep still at flashAt.
    double soundDelay = 0;
    // The picture starts this much after the sound (whole frames), its flash still at flashAt, and
    // the file holds no picture before it.
    double pictureDelay = 0;
    // Codecs and container options, as ffmpeg arguments; the container follows the extension.
    std::vector<std::string> output = {"-c:v", "mpeg2video", "-c:a", "mp2"};
    bool sound = true;
    bool picture = true;           // false: a sound file, with the beep still at flashAt
    std::string colour = "black";  // of the picture around the flash
    // SubRip text muxed as a third stream (written beside the clip), for the length it makes the
    // container state; the output arguments map it.
    std::string subtitles;
};

// The output of a browser's recorder: WebM whose header states no length.
inline std::vector<std::string> browserWebm() {
    return {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
            "-c:a", "libopus",    "-f",        "webm",     "-live",     "1"};
}

// What screen recorders and browsers write: a movie in fragments, with no index in its header. With
// B-frames (x264's faster presets) and no edit list its first picture starts two frames after its
// sound, and a cut in the picture (such as the flash) starts a fragment of its own.
inline std::vector<std::string> fragmentedMp4(bool reordered = true) {
    return {"-c:v", "libx264", "-preset",   reordered ? "veryfast" : "ultrafast",
            "-c:a", "aac",     "-movflags", "frag_keyframe+empty_moov+default_base_moof"};
}

// The fragmented movies users bring, on a dark grey picture: with reordered pictures or not, with
// sound or not.
struct FragmentedMovie {
    const char* name;
    bool reordered;
    bool sound;
    double firstPicture;  // seconds; where pictures are reordered, two frames after the sound

    FlashClipSpec spec() const {
        FlashClipSpec spec;
        spec.output = fragmentedMp4(reordered);
        spec.sound = sound;
        spec.colour = "0x404040";
        return spec;
    }
};
inline constexpr FragmentedMovie kFragmentedMovies[] = {{"fragments.mp4", true, true, 0.08},
                                                        {"fragments-silent.mp4", true, false, 0.08},
                                                        {"fragments-in-order.mp4", false, true, 0},
                                                        {"fragments-in-order-silent.mp4", false, false, 0}};

// 320 x 180 at 25 frames a second, mono 48 kHz sound. An empty string on success, else what failed.
inline std::string writeFlashClip(const std::filesystem::path& path, const FlashClipSpec& spec = {}) {
    const std::string seconds = std::to_string(spec.seconds - spec.pictureDelay);
    const std::string flash = std::to_string(spec.flashAt - spec.pictureDelay);
    const std::string flashEnd = std::to_string(spec.flashAt - spec.pictureDelay + 0.2);
    const std::string beep = std::to_string(spec.flashAt - spec.soundDelay);
    const std::string beepEnd = std::to_string(spec.flashAt - spec.soundDelay + 0.2);
    std::vector<std::string> arguments;
    if (spec.pictureDelay > 0)
        arguments.insert(arguments.end(), {"-itsoffset", std::to_string(spec.pictureDelay)});
    if (spec.picture) {
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i",
                                           "color=c=" + spec.colour + ":s=320x180:r=25:d=" + seconds +
                                               ",drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='between(t," +
                                               flash + "," + flashEnd + ")'"});
    }
    if (spec.sound && spec.soundDelay > 0)
        arguments.insert(arguments.end(), {"-itsoffset", std::to_string(spec.soundDelay)});
    if (spec.sound) {
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i",
                                           "aevalsrc=0.5*sin(2*PI*1000*t)*between(t\\," + beep + "\\," + beepEnd +
                                               "):s=48000:d=" + std::to_string(spec.seconds - spec.soundDelay)});
    }
    if (!spec.subtitles.empty()) {
        const std::string subtitles = path.string() + ".srt";
        FILE* file = std::fopen(subtitles.c_str(), "w");
        if (file == nullptr || std::fputs(spec.subtitles.c_str(), file) < 0 || std::fclose(file) != 0)
            return "could not write " + subtitles;
        arguments.insert(arguments.end(), {"-i", subtitles});
    }
    if (spec.pictureDelay > 0)
        arguments.insert(arguments.end(), {"-fps_mode", "passthrough"});  // no pictures made up before the first
    arguments.insert(arguments.end(), spec.output.begin(), spec.output.end());
    arguments.push_back(path.string());
    return runFfmpeg(arguments);
}

// Files whose sound and pictures are not where reading them one after the other would put them, on
// a dark grey picture: sound with no packets for half a second, sound that starts late in a movie in
// fragments, reordered pictures in fragments (the sound's second block comes a while after its first),
// first pictures a few milliseconds after the file's start or after a real empty edit of half a
// second, and a movie in fragments cut short by a recorder that stopped. Each plays its flash and
// beep together where the file's timestamps put them.
struct TimedMovie {
    const char* name;
    FlashClipSpec spec;
    double keep = 1;          // the part of the file's bytes left
    bool beeps = true;        // whether the readable part holds the beep
    bool emptyStart = false;  // the file truly has no picture for its first half second
};

inline std::vector<TimedMovie> timedMovies() {
    const std::vector<std::string> soundGap = {"-af", "aselect='not(between(t,1.0,1.5))'"};
    const auto spec = [](std::vector<std::string> output, std::vector<std::string> more = {}) {
        FlashClipSpec made;
        made.colour = "0x404040";
        made.output = std::move(output);
        made.output.insert(made.output.end(), more.begin(), more.end());
        return made;
    };
    const std::vector<std::string> mkv = {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};
    FlashClipSpec emptyEdit = spec({"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le"});
    emptyEdit.pictureDelay = 0.48;
    // Fragments of a second, each holding its pictures and then its sound.
    FlashClipSpec longFragments = spec({"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-movflags",
                                        "empty_moov+default_base_moof", "-frag_duration", "1000000"});
    longFragments.seconds = 6;
    return {
        {"sound-gap.mkv", spec(mkv, soundGap)},
        {"sound-gap.ts", spec({"-c:v", "mpeg2video", "-c:a", "mp2"}, soundGap)},
        {"sound-gap.mp4", spec(fragmentedMp4(false), soundGap)},
        {"late-sound.mp4", spec(fragmentedMp4(false), {"-af", "atrim=start=0.6"})},
        {"reordered.mp4", spec(fragmentedMp4())},
        {"browser.webm", spec(browserWebm())},
        {"empty-edit.mov", emptyEdit, 1, true, true},
        {"cut-fragments.mp4", longFragments, 0.62},
    };
}

// Files whose sound's clock breaks or whose header states far more than they hold, each with a beep
// at 2 s and 4 s of picture: sound stamped 10^7 s (a Matroska file) or 10 hours (a transport
// stream) later from 1 s on, while the picture stops at 4 s; the same jump in a sound file; a
// header that states months; and, beside them, a gap of three minutes under a picture that goes on,
// which is silence where the file puts it. Each plays `length` seconds with the beep where `beep`
// says.
struct BrokenClockMovie {
    const char* name;
    FlashClipSpec spec;
    double length = 4;        // how long the file plays, and its sound
    double beep = 2;          // where the beep lands
    bool cheapToPlay = true;  // short enough to export and play through in a test
};

inline std::vector<BrokenClockMovie> brokenClockMovies() {
    const auto jumpAtOneSecond = [](const std::string& seconds) {
        return std::vector<std::string>{"-af", "asetpts='PTS+if(gte(T,1)," + seconds + "/TB,0)'"};
    };
    const auto spec = [](std::vector<std::string> output, std::vector<std::string> more = {}) {
        FlashClipSpec made;
        made.seconds = 4;
        made.colour = "0x404040";
        made.output = std::move(output);
        made.output.insert(made.output.end(), more.begin(), more.end());
        return made;
    };
    const std::vector<std::string> mkv = {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};
    FlashClipSpec soundOnly = spec({"-c:a", "aac"}, jumpAtOneSecond("10000000"));
    soundOnly.picture = false;
    FlashClipSpec months = spec({"-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-preset", "ultrafast",
                                 "-c:a", "aac", "-c:s", "srt"});
    months.subtitles = "1\n2000:00:00,000 --> 2000:00:01,000\nlate\n";
    FlashClipSpec minutes = spec(mkv, {"-af", "aselect='not(between(t,1.0,181.0))'"});
    minutes.seconds = 184;
    minutes.flashAt = 182;
    return {
        {"far-jump.mkv", spec(mkv, jumpAtOneSecond("10000000"))},
        {"far-jump.ts", spec({"-c:v", "mpeg2video", "-c:a", "mp2"}, jumpAtOneSecond("36000"))},
        {"jump-past-picture.mp4",
         spec({"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}, jumpAtOneSecond("60"))},
        {"far-jump.mka", soundOnly},
        {"stated-months.mkv", months},
        {"minutes-gap.mkv", minutes, 184, 182, false},
    };
}

// A recording of 30 frames a second with a flash and a 1 kHz beep (0.2 s, half scale) at 1 s and
// at 3 s (of the picture's and the sound's own time) over a quiet 300 Hz tone (0.05 of full scale),
// coded as `output` says (H.264 and AAC by default; the container follows the extension).
struct TwoFlashRecording {
    double pictureSeconds = 4;
    double soundSeconds = 4;
    // How long the sound starts before the picture (negative: after it), as camcorders write: the
    // later track starts that much in, its flashes or beeps still at 1 s and 3 s, and ends as the
    // lengths above say.
    double soundLead = 0;
    double secondBeep = 3;  // where the sound's second beep is, seconds of the sound
    // setpts expressions that restamp the picture and the sound (after the flashes are drawn); empty
    // keeps their times.
    std::string pictureStamps;
    std::string soundStamps;
    std::vector<std::string> output = {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};
    std::string picture;  // a lavfi source in place of the flashes' picture
};

// An empty string on success, else what failed.
inline std::string writeTwoFlashRecording(const std::filesystem::path& path, const TwoFlashRecording& recording) {
    // Each source is made from where its track starts, and moved there.
    const double pictureStart = std::max(recording.soundLead, 0.0);
    const double soundStart = std::max(-recording.soundLead, 0.0);
    const auto at = [](double seconds, double start) { return std::to_string(seconds - start); };
    const auto from = [](double start) {
        return start > 0 ? std::vector<std::string>{"-itsoffset", std::to_string(start)} : std::vector<std::string>{};
    };
    std::vector<std::string> arguments = from(pictureStart);
    arguments.insert(
        arguments.end(),
        {"-f", "lavfi", "-i",
         !recording.picture.empty()
             ? recording.picture
             : "color=c=black:s=320x180:r=30:d=" + at(recording.pictureSeconds, pictureStart) +
                   ",drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='between(t," + at(1, pictureStart) + "," +
                   at(1.2, pictureStart) + ")+between(t," + at(3, pictureStart) + "," + at(3.2, pictureStart) + ")'"});
    const std::vector<std::string> sound = from(soundStart);
    arguments.insert(arguments.end(), sound.begin(), sound.end());
    arguments.insert(arguments.end(),
                     {"-f", "lavfi", "-i",
                      "aevalsrc=0.5*sin(2*PI*1000*t)*(between(t\\," + at(1, soundStart) + "\\," + at(1.2, soundStart) +
                          ")+between(t\\," + at(recording.secondBeep, soundStart) + "\\," +
                          at(recording.secondBeep + 0.2, soundStart) +
                          "))+0.05*sin(2*PI*300*t):s=48000:d=" + at(recording.soundSeconds, soundStart),
                      "-fps_mode", "passthrough"});
    if (!recording.pictureStamps.empty())
        arguments.insert(arguments.end(), {"-vf", "setpts='" + recording.pictureStamps + "'"});
    if (!recording.soundStamps.empty())
        arguments.insert(arguments.end(), {"-af", "asetpts='" + recording.soundStamps + "'"});
    arguments.insert(arguments.end(), recording.output.begin(), recording.output.end());
    arguments.push_back(path.string());
    return runFfmpeg(arguments);
}

// Two recordings joined on one clock, in a Matroska file: a TwoFlashRecording whose picture and
// sound are both stamped `seconds` later from 2 s on. An empty string on success, else what failed.
inline std::string writeJoinedRecording(const std::filesystem::path& path, double seconds,
                                        const std::vector<std::string>& output = TwoFlashRecording().output) {
    TwoFlashRecording joined;
    joined.pictureStamps = joined.soundStamps = "PTS+if(gte(T,2)," + std::to_string(seconds) + "/TB,0)";
    joined.output = output;
    return writeTwoFlashRecording(path, joined);
}

// The same in Matroska, with the x264 command line's B-frames, so that pictures of the first
// recording are stored after the first of the second: written without the jump, then rewritten
// with every block from 2 s on stamped 10^6 s later, each in a cluster of its own.
inline std::string writeRewrittenJoinedRecording(const std::filesystem::path& path) {
    const std::filesystem::path clean = path.string() + ".clean.mkv";
    TwoFlashRecording recording;
    recording.output = {"-c:v", "libx264", "-c:a", "aac", "-f", "matroska"};
    if (std::string failed = writeTwoFlashRecording(clean, recording); !failed.empty())
        return failed;
    MatroskaRewrite joined;
    joined.stamp = [](bool, int64_t time) { return uint64_t(time >= 2000 ? time + 1'000'000'000 : time); };
    return rewriteMatroska(clean, path, joined);
}

// A recording whose sound rests `seconds` from 2 s on under a picture that goes on (a small dark
// picture every 50 s, as a screen recorder writes a screen that does not change, to within 50 s
// past the sound's end): the TwoFlashRecording's sound with its second part stamped `seconds` later. The rest
// is silence of its length, and a file that takes long to read through. An empty string on success,
// else what failed.
inline std::string writeRestingSound(const std::filesystem::path& path, double seconds) {
    TwoFlashRecording resting;
    resting.picture = "color=c=black:s=16x16:r=1/50:d=" + std::to_string(seconds + 4);
    resting.soundStamps = "PTS+if(gte(T,2)," + std::to_string(seconds) + "/TB,0)";
    return writeTwoFlashRecording(path, resting);
}

// Files whose picture's clock breaks, or rests, each a TwoFlashRecording played through: picture and
// sound stamped 10^6 s later from 2 s on (two recordings joined on one clock), also with B-frames
// stored across the join (10 hours later in a fragmented movie, whose stamps cannot reach 10^6 s); only the picture's
// stamps 1.5 s early from 2 s on (a Matroska file rewritten, as the command line mends steps back),
// or 30 s early in a file stamped from 40 s, which puts them before the file's start;
// two transport stream recordings of 2 s joined end to end whose clocks differ by 10 hours either
// way; and, beside them, a screen recording whose picture rests 30 s from 2 s on while its sound runs
// on, which holds the picture in step with the sound. The flashes and the beeps play together at
// `flashes`.
struct PictureClockMovie {
    const char* name;
    std::function<std::string(const std::filesystem::path&)> write;
    double length = 4;
    std::vector<double> flashes = {1, 3};
};

// A take of 2 s in a transport stream, MPEG-2 picture and MP2 sound, for writeJoinedTransportStreams.
inline TwoFlashRecording transportStreamTake() {
    TwoFlashRecording take;
    take.pictureSeconds = take.soundSeconds = 2;
    take.output = {"-c:v", "mpeg2video", "-c:a", "mp2"};
    return take;
}

// Two transport stream recordings as `take` says, each with the flash and the beep at 1 s of its
// own, whose clocks start `first` and `second` seconds in, written beside `path` and joined end to
// end at it.
inline std::string writeJoinedTransportStreams(const std::filesystem::path& path, double first, double second,
                                               const TwoFlashRecording& take = transportStreamTake()) {
    std::vector<char> joined;
    for (const auto& [part, offset] : {std::pair{".1.ts", first}, std::pair{".2.ts", second}}) {
        TwoFlashRecording recording = take;
        recording.output.insert(recording.output.end(), {"-output_ts_offset", std::to_string(offset)});
        const std::filesystem::path written = path.string() + part;
        if (std::string failed = writeTwoFlashRecording(written, recording); !failed.empty())
            return failed;
        FILE* file = std::fopen(written.c_str(), "rb");
        if (file == nullptr)
            return "could not read " + written.string();
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
            joined.push_back(static_cast<char>(c));
        std::fclose(file);
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(joined.data(), 1, joined.size(), file) != joined.size() ||
        std::fclose(file) != 0)
        return "could not write " + path.string();
    return "";
}

inline std::vector<PictureClockMovie> pictureClockMovies() {
    const auto joined = [](const std::filesystem::path& path) { return writeJoinedRecording(path, 1e6); };
    // The picture's stamps `back` milliseconds early from 2 s on, in a file stamped from `start`
    // milliseconds.
    const auto pictureStepsBack = [](int64_t back, int64_t start) {
        return [back, start](const std::filesystem::path& path) {
            const std::filesystem::path clean = path.string() + ".clean.mkv";
            TwoFlashRecording recording;
            recording.output.insert(recording.output.end(),
                                    {"-output_ts_offset", std::to_string(start / 1000.0), "-f", "matroska"});
            if (std::string failed = writeTwoFlashRecording(clean, recording); !failed.empty())
                return failed;
            MatroskaRewrite stepBack;
            stepBack.stamp = [back, start](bool sound, int64_t time) {
                return uint64_t(!sound && time >= start + 2000 ? time - back : time);
            };
            return rewriteMatroska(clean, path, stepBack);
        };
    };
    const auto pause = [](const std::filesystem::path& path) {
        TwoFlashRecording recording;
        recording.soundSeconds = 34;
        recording.secondBeep = 33;
        recording.pictureStamps = "PTS+if(gte(T,2),30/TB,0)";
        return writeTwoFlashRecording(path, recording);
    };
    return {
        {"joined.mkv", joined},
        {"joined-reordered.mkv", writeRewrittenJoinedRecording},
        // A fragmented movie's B-frames start its pictures, and its sound with them, two frames late.
        {"joined-reordered.mp4",
         [](const std::filesystem::path& path) {
             return writeJoinedRecording(
                 path, 36000,
                 {"-c:v", "libx264", "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov+default_base_moof"});
         },
         4 + 2.0 / 30,
         {1 + 2.0 / 30, 3 + 2.0 / 30}},
        {"picture-steps-back.mkv", pictureStepsBack(1500, 0)},
        // A Matroska file's times count from its container's zero.
        {"picture-steps-back-before-start.mkv", pictureStepsBack(30000, 40000), 44, {41, 43}},
        {"joined-ahead.ts",
         [](const std::filesystem::path& path) { return writeJoinedTransportStreams(path, 0, 36000); }},
        {"joined-behind.ts",
         [](const std::filesystem::path& path) { return writeJoinedTransportStreams(path, 36000, 0); }},
        {"picture-rests.mkv", pause, 34, {1, 33}},
    };
}

// 4 s Matroska files with the flash and the beep at 3 s, rewritten as broken recorders and tools
// leave them: sound whose clock steps back 1.5 s at 2 s (each packet after 2 s stamped 1.5 s
// early), with picture and without; PCM sound whose header states 1 Hz, 0 Hz, or 16 kHz over
// 48 kHz samples; and picture and sound stamped near the end of the 64-bit range.
struct RewrittenMovie {
    enum class Outcome {
        plays,         // with its sound, `soundLength` long, the beep with the flash
        soundLeftOut,  // its picture without its sound
        refused,       // not read at all
    };
    const char* name;
    FlashClipSpec spec;
    MatroskaRewrite rewrite;
    Outcome outcome = Outcome::plays;
    double soundLength = 4;
};

inline std::vector<RewrittenMovie> rewrittenMovies() {
    const auto spec = [](const char* soundCodec, bool picture = true) {
        FlashClipSpec made;
        made.seconds = 4;
        made.flashAt = 3;
        made.colour = "0x404040";
        made.picture = picture;
        made.output = {"-c:a", soundCodec, "-f", "matroska"};
        if (picture)
            made.output.insert(made.output.begin(), {"-c:v", "libx264", "-preset", "ultrafast"});
        return made;
    };
    MatroskaRewrite stepBack;
    stepBack.stamp = [](bool sound, int64_t time) { return uint64_t(sound && time >= 2000 ? time - 1500 : time); };
    const auto statesRate = [](double rate) {
        MatroskaRewrite rewrite;
        rewrite.sampleRate = rate;
        return rewrite;
    };
    MatroskaRewrite endOfRange;
    endOfRange.stamp = [](bool, int64_t time) { return uint64_t(INT64_MAX - 5000 + time); };
    using Outcome = RewrittenMovie::Outcome;
    return {
        {"step-back.mkv", spec("aac"), stepBack},
        {"step-back.mka", spec("aac", false), stepBack},
        {"one-hertz.mkv", spec("pcm_s16le"), statesRate(1), Outcome::soundLeftOut},
        {"zero-hertz.mkv", spec("pcm_s16le"), statesRate(0), Outcome::soundLeftOut},
        {"contradicted-rate.mkv", spec("pcm_s16le"), statesRate(16000), Outcome::soundLeftOut},
        {"one-hertz.mka", spec("pcm_s16le", false), statesRate(1), Outcome::refused},
        {"zero-hertz.mka", spec("pcm_s16le", false), statesRate(0), Outcome::refused},
        {"end-of-range.mkv", spec("aac"), endOfRange, Outcome::refused},
    };
}

// Writes the movie's clean file beside `path` and its rewritten one at `path`. An empty string on
// success, else what failed.
inline std::string writeRewrittenMovie(const std::filesystem::path& path, const RewrittenMovie& movie) {
    const std::filesystem::path clean = path.string() + ".clean.mkv";
    const std::string written = writeFlashClip(clean, movie.spec);
    return written.empty() ? rewriteMatroska(clean, path, movie.rewrite) : written;
}

// The level (green, 0 to 255) of the picture's middle: 0 for black, 0x40 for the dark grey, 0xFF
// for the flash.
inline int levelInTheMiddle(const graphics::Frame& frame) {
    return static_cast<int>((frame.pixel(frame.width() / 2, frame.height() / 2) >> 8) & 0xFF);
}

// Whether the picture's middle is bright, as during the flash.
inline bool brightInTheMiddle(const graphics::Frame& frame) {
    return levelInTheMiddle(frame) > 128;
}

// The time of the first picture whose middle is bright; invalid when none is.
inline MediaTime firstFlashTime(const std::string& path) {
    auto reader = media::VideoFrameReader::open(path);
    EXPECT_TRUE(reader) << path << ": " << media::errorName(reader.error());
    if (!reader)
        return MediaTime::invalid();
    for (;;) {
        auto frame = reader.value()->next();
        if (!frame)
            return MediaTime::invalid();
        if (brightInTheMiddle(*frame))
            return frame->presentationTime();
    }
}

// A picture of a flash clip: when it starts and whether it is the flash.
struct ShownPicture {
    MediaTime time;
    bool bright = false;
};

// Every picture of the file as reading it from the start gives them.
inline std::vector<ShownPicture> picturesInOrder(const std::string& path) {
    std::vector<ShownPicture> pictures;
    auto reader = media::VideoFrameReader::open(path);
    EXPECT_TRUE(reader) << path << ": " << media::errorName(reader.error());
    if (reader) {
        for (auto frame = reader.value()->next(); frame; frame = reader.value()->next())
            pictures.push_back({frame->presentationTime(), brightInTheMiddle(*frame)});
    }
    return pictures;
}

// The picture showing at a time: the last one starting at or before it, else the first.
inline ShownPicture showingAt(const std::vector<ShownPicture>& pictures, const MediaTime& time) {
    ShownPicture shown = pictures.empty() ? ShownPicture{MediaTime::invalid()} : pictures.front();
    for (const ShownPicture& picture : pictures) {
        if (picture.time <= time)
            shown = picture;
    }
    return shown;
}

// Where each flash starts, seconds: the first bright picture after a dark one.
inline std::vector<double> flashStarts(const std::vector<ShownPicture>& pictures) {
    std::vector<double> starts;
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (pictures[i].bright && (i == 0 || !pictures[i - 1].bright))
            starts.push_back(pictures[i].time.seconds());
    }
    return starts;
}

// Where each beep starts in the whole sound of a file (its first loud sample after a quiet half
// second), seconds; and how long the sound plays, in `length` where given.
inline std::vector<double> beepStarts(const std::string& path, double* length = nullptr) {
    constexpr int kRate = 48000;
    std::vector<double> starts;
    const auto samples = media::readAllAudio(path, kRate, 1);
    EXPECT_TRUE(samples) << path << ": " << media::errorName(samples.error());
    if (!samples)
        return starts;
    if (length != nullptr)
        *length = double(samples->size()) / kRate;
    size_t lastLoud = 0;
    for (size_t i = 0; i < samples->size(); ++i) {
        if (std::abs((*samples)[i]) <= 0.2f)
            continue;
        if (starts.empty() || i > lastLoud + kRate / 2)
            starts.push_back(double(i) / kRate);
        lastLoud = i;
    }
    return starts;
}

// The time of the first loud sample, seconds; NaN when none is.
inline double firstBeepSeconds(const std::string& path, const MediaTime& from = MediaTime::zero()) {
    constexpr int kRate = 48000;
    const auto samples = media::readAllAudio(path, kRate, 1, from);
    EXPECT_TRUE(samples) << path << ": " << media::errorName(samples.error());
    if (samples) {
        for (size_t i = 0; i < samples->size(); ++i)
            if (std::abs((*samples)[i]) > 0.2f)
                return from.seconds() + double(i) / kRate;
    }
    return std::nan("");
}

}  // namespace glimra::testing
