/*
 * Writes a tone to a WAV file, points every clip of a project at it and appends evenly spaced
 * segments and keyframes that stay within 3600 seconds. addLaneContent works on the tracks already
 * in the project, so the clips must be there before it is called. The tone is written once per
 * process, and later projects share the same path. awaitWaveforms comes last, once a view is
 * showing, and needs the QApplication to exist.
 */
#pragma once

// The segments, transitions, keyframes and sound files that fill every lane of the paint benchmark's
// project: 100 effect and 50 picture-in-picture segments, 60 layout transitions and 200 camera-size
// keyframes over the hour, and one short tone file behind every clip, analysed into the waveform
// cache before the timeline is made.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include <QApplication>
#include <stdlib.h>

#include "Glimra/model/timeline_project.h"
#include "Glimra/timeline_view/core/waveform_generator.h"
#include "bench/support/offscreen_widgets.h"

namespace glimra::bench {

// Writes 20 seconds of 16-bit mono sound to a fixed path, replacing what an earlier run left
// there. The stream closes on return, so the data is flushed before a caller opens the path.
inline std::filesystem::path benchToneFile() {
    const auto path = std::filesystem::temp_directory_path() / "glimra-timeline-bench-tone.wav";
    constexpr int kRate = 44100;
    std::vector<int16_t> samples(kRate * 20);
    // The step of 0.05 radians a sample gives about 351 Hz at 44100 samples a second. The slower
    // sine swells and fades the loudness about every 3.1 seconds, so the waveform has a varying
    // outline.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(12000 * std::sin(static_cast<double>(i) * 0.05) *
                                          std::abs(std::sin(static_cast<double>(i) / kRate)));
    // Both helpers write the integer's bytes as they lie in memory, which fits WAV's little-endian
    // fields only on a little-endian host.
    const auto put32 = [](std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [](std::ofstream& out, uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    std::ofstream out(path, std::ios::binary);
    const auto bytes = static_cast<uint32_t>(samples.size() * 2);
    // The RIFF size leaves out its own first 8 bytes, hence 36 plus the data: 882,000 samples make
    // 1,764,000 bytes and a size of 1,764,036.
    out.write("RIFF", 4), put32(out, 36 + bytes), out.write("WAVEfmt ", 8), put32(out, 16), put16(out, 1),
        put16(out, 1), put32(out, kRate), put32(out, kRate * 2), put16(out, 2), put16(out, 16), out.write("data", 4),
        put32(out, bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
    return path;
}

inline void addLaneContent(model::TimelineProject& project) {
    static const std::filesystem::path tone = benchToneFile();
    (void)timeline_view::WaveformGenerator::shared().analyse(tone.string(), 100);
    for (auto& track : project.tracks) {
        for (auto& clip : track.clips)
            clip.sourceURL = model::Url::fileUrl(tone.string());
    }
    const model::EffectType types[] = {model::EffectType::filter, model::EffectType::blur, model::EffectType::vignette,
                                       model::EffectType::zoomPan};
    for (int i = 0; i < 100; ++i) {
        model::EffectSegment segment;
        segment.effectType = types[i % 4];
        segment.startTime = i * 36.0;
        segment.endTime = i * 36.0 + 20;
        project.effectSegments.push_back(segment);
    }
    // Each segment lasts 25 seconds with 47 free after it; the last runs from 3533 to 3558.
    for (int i = 0; i < 50; ++i) {
        model::PiPSegment segment;
        segment.startTime = i * 72.0 + 5;
        segment.endTime = i * 72.0 + 30;
        project.pipSegments.push_back(segment);
    }
    for (int i = 0; i < 60; ++i) {
        model::LayoutTransitionSegment transition;
        transition.time = i * 60.0 + 2;
        transition.duration = 0.8;
        transition.toLayout.mode =
            i % 2 ? model::VideoLayout::LayoutMode::sideBySide : model::VideoLayout::LayoutMode::fullscreen;
        project.layoutTransitions.push_back(transition);
    }
    project.sideBySideRatioAutomationEnabled = true;
    // One keyframe every 18 seconds, the last at 3582; the ratios run 0.3, 0.7, 0.7 and repeat.
    for (int i = 0; i < 200; ++i)
        project.sideBySideRatioKeyframes.push_back({Uuid::random(), i * 18.0, i % 3 == 0 ? 0.3 : 0.7});
}

// Lets the waveform answers of the visible audio blocks arrive.
inline void awaitWaveforms() {
    // Spends the whole half second even when the answers come sooner, as nothing here signals
    // their arrival.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until)
        QApplication::processEvents();
}

}  // namespace glimra::bench
