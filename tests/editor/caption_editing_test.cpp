/*
 * Drives the editor's caption commands on a small project and checks the captions, undo steps,
 * selection and live edits they leave. The usual path is that caption() builds a segment with
 * evenly spaced words, openWith() puts it in a project with a single primary clip, a command runs
 * on the editor, and captions() and steps() read the result. After each test the fixture lets
 * queued work finish and checks that no preview rebuild is left, so a test that causes one by
 * other means has to clear it itself.
 */
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "tests/editor/caption_builders.h"
#include "tests/editor/captured_log.h"
#include "tests/editor/editor_fixture.h"

namespace glimra::editor {
namespace {

using model::CaptionSegment;
using model::CaptionWord;
using model::TrackType;
using testing::captionWord;
using testing::makeClip;
using testing::makeTrack;
using testing::wordTexts;

// A segment over start ... end whose words share the range in equal parts.
CaptionSegment caption(double start, double end, std::vector<std::string> texts) {
    CaptionSegment segment;
    segment.startTime = start;
    segment.endTime = end;
    // The floor of 1 keeps an empty list from dividing by zero; the loop then adds nothing and the
    // segment has no words or text. For 1 to 3 s and three texts the step is 2/3 s.
    const double step = (end - start) / std::max<double>(1, static_cast<double>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        // A word's end is worked out by the same expression as the next word's start, so
        // neighbours meet with no gap that regrouping could take for a pause.
        segment.words.push_back(
            captionWord(texts[i], start + step * static_cast<double>(i), start + step * static_cast<double>(i + 1)));
        segment.text += (i ? " " : "") + texts[i];
    }
    return segment;
}

class CaptionEditingTest : public testing::EditorFixture {
protected:
    // The one clip makes the project as long as the given duration, and that length is the
    // right-hand limit for moves and resizes.
    void openWith(double duration, std::vector<CaptionSegment> segments) {
        model::TimelineProject project = model::TimelineProject::makeNew("Captions");
        project.tracks = {makeTrack(TrackType::primary, {makeClip(0, duration)})};
        project.captionSegments = std::move(segments);
        open(project);
    }
    // Read afresh after each command: an element reference taken earlier may point into storage
    // the command has replaced.
    const std::vector<CaptionSegment>& captions() const { return project().captionSegments; }
    size_t steps() const { return editor->undoStack().size(); }

    // Settling comes before the check because a rebuild is asked for from a queued task, which an
    // immediate look at the list would miss.
    void TearDown() override {
        // No caption command asks the preview for anything.
        settle();
        EXPECT_TRUE(preview->rebuilds.empty());
    }
};

// ---- Removal.

TEST_F(CaptionEditingTest, DeletingEndsTheSegmentsLiveEditAndSelection) {
    const CaptionSegment a = caption(0, 1, {"one"});
    const CaptionSegment b = caption(1, 2, {"two"});
    openWith(5, {a, b});
    testing::CapturedLog log;
    // Starting the live edit also opens a perf span, so the deletion has three things to tidy: the
    // edit, its span and the selection.
    editor->beginCaptionLiveEdit(b.id);
    editor->selectedCaptionSegmentId().set(b.id);
    editor->deleteCaptionSegment(b.id);
    ASSERT_EQ(captions().size(), 1u);
    EXPECT_EQ(captions()[0].id, a.id);
    EXPECT_FALSE(editor->selectedCaptionSegmentId().value());
    EXPECT_TRUE(editor->activeCaptionSegmentLiveEdits().empty());
    EXPECT_TRUE(editor->perfSpans().activePerfSpans().empty());
    const auto lines = log.errors();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("status=caption-deleted") != std::string::npos;
    }));

    editor->deleteCaptionSegment(Uuid::random());
    EXPECT_EQ(captions().size(), 1u);
}

TEST_F(CaptionEditingTest, ClearingRemovesEveryCaptionAsOneStep) {
    const CaptionSegment a = caption(0, 1, {"one"});
    const CaptionSegment b = caption(1, 2, {"two"});
    openWith(5, {a, b});
    editor->beginCaptionLiveEdit(a.id);
    editor->beginCaptionLiveEdit(b.id);
    editor->selectedCaptionSegmentId().set(a.id);
    editor->clearCaptionSegments();
    EXPECT_TRUE(captions().empty());
    EXPECT_FALSE(editor->selectedCaptionSegmentId().value());
    EXPECT_TRUE(editor->activeCaptionSegmentLiveEdits().empty());
    EXPECT_TRUE(editor->perfSpans().activeDragPerfSpans().empty());
    EXPECT_EQ(steps(), 1u);
    editor->undo();
    EXPECT_EQ(captions().size(), 2u);

    // Opening again empties the undo stack, so the 0 shows that clearing an empty list records
    // nothing.
    openWith(5, {});
    editor->clearCaptionSegments();
    EXPECT_EQ(steps(), 0u);
}

// ---- Moving and resizing.

TEST_F(CaptionEditingTest, MovesStayInsideTheProjectAndCarryTheWords) {
    CaptionSegment segment = caption(1, 3, {"Hello<|1.0|>", "<|2.0|>", "there"});
    openWith(5, {segment});
    // The second argument is an offset, not a new start: 1 + 10 = 11 is held at 3, since the 2 s
    // caption must end by the project's 5 s.
    editor->moveCaptionSegment(segment.id, 10);
    const CaptionSegment& moved = captions()[0];
    EXPECT_DOUBLE_EQ(moved.startTime, 3);
    EXPECT_DOUBLE_EQ(moved.endTime, 5);
    // The words move along, cleaned; an emptied word stays; the segment's text is left alone.
    EXPECT_EQ(wordTexts(moved.words), (std::vector<std::string>{"Hello", "", "there"}));
    // The words shift by the 2 s the caption really moved, not by the 10 s asked for: 1 becomes 3
    // and 3 becomes 5.
    EXPECT_DOUBLE_EQ(moved.words[0].startTime, 3);
    EXPECT_DOUBLE_EQ(moved.words[2].endTime, 5);
    EXPECT_EQ(moved.text, segment.text);
    EXPECT_EQ(steps(), 1u);

    // A very short caption moves as 0.05 s; changes within 0.0005 s and non-numbers do nothing.
    const CaptionSegment tiny = caption(1, 1.02, {"hi"});
    openWith(5, {tiny});
    editor->moveCaptionSegment(tiny.id, 0.5);
    EXPECT_DOUBLE_EQ(captions()[0].startTime, 1.5);
    EXPECT_DOUBLE_EQ(captions()[0].endTime, 1.55);
    const model::TimelineProject before = project();
    editor->moveCaptionSegment(tiny.id, 0.0004);
    editor->moveCaptionSegment(tiny.id, std::numeric_limits<double>::quiet_NaN());
    editor->resizeCaptionSegment(tiny.id, std::numeric_limits<double>::quiet_NaN(), std::nullopt);
    EXPECT_EQ(project(), before);
    EXPECT_EQ(steps(), 1u);
    // An infinite offset is held like any other.
    editor->moveCaptionSegment(tiny.id, -std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(captions()[0].startTime, 0);
    EXPECT_NEAR(captions()[0].endTime, 0.05, 1e-12);
}

TEST_F(CaptionEditingTest, AMoveKeepsTheCaptionsInTimeOrder) {
    const CaptionSegment a = caption(0, 1, {"a"});
    const CaptionSegment b = caption(2, 3, {"b"});
    openWith(10, {a, b});
    // The moved caption lands at 4 to 5, behind the one at 2 to 3, so the list is put back in
    // order and the indices swap. Code that held on to index 0 would now have the other caption.
    editor->moveCaptionSegment(a.id, 4);
    EXPECT_EQ(captions()[0].id, b.id);
    EXPECT_EQ(captions()[1].id, a.id);
}

TEST_F(CaptionEditingTest, ResizesKeepAMinimumAndSpreadTheWords) {
    struct Case {
        std::optional<double> start, end;
        double expectedStart, expectedEnd;
    };
    // The caption is 1.0 to 1.1 and the project 5 s. The least length after a resize is 0.15 s,
    // and the edge that was asked for gives way: end 1.05 becomes 1.15, start 1.09 becomes 1.1 -
    // 0.15 = 0.95. With both edges given, -2 and 9 are held to 0 and 5.
    const Case cases[] = {
        {0.5, std::nullopt, 0.5, 1.1}, {std::nullopt, 1.05, 1.0, 1.15}, {1.09, std::nullopt, 0.95, 1.1}, {-2, 9, 0, 5},
        {std::nullopt, 1.6, 1.0, 1.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "start " << c.start.value_or(-99) << " end " << c.end.value_or(-99));
        const CaptionSegment segment = caption(1.0, 1.1, {"one", "two", "three"});
        openWith(5, {segment});
        editor->resizeCaptionSegment(segment.id, c.start, c.end);
        const CaptionSegment& resized = captions()[0];
        EXPECT_NEAR(resized.startTime, c.expectedStart, 1e-12);
        EXPECT_NEAR(resized.endTime, c.expectedEnd, 1e-12);
        ASSERT_EQ(resized.words.size(), 3u);
        const double third = (c.expectedEnd - c.expectedStart) / 3;
        EXPECT_NEAR(resized.words[1].startTime, c.expectedStart + third, 1e-12);
        // Compared exactly, unlike the times above: the last word has to take the segment's end
        // itself, not a sum of thirds that may round away from it.
        EXPECT_EQ(resized.words.back().endTime, resized.endTime);
        EXPECT_EQ(resized.words[0].id, segment.words[0].id);
        EXPECT_EQ(resized.text, "one two three");
    }
}

TEST_F(CaptionEditingTest, ASegmentWithoutWordsGainsThemWhenResized) {
    CaptionSegment bare;
    bare.text = "  spoken  words ";
    bare.startTime = 1;
    bare.endTime = 2;
    openWith(5, {bare});
    // With no words to respace, the resize makes them from the text. Two words over 1 to 3 s get 1
    // s each.
    editor->resizeCaptionSegment(bare.id, std::nullopt, 3);
    const CaptionSegment& resized = captions()[0];
    EXPECT_EQ(wordTexts(resized.words), (std::vector<std::string>{"spoken", "words"}));
    EXPECT_DOUBLE_EQ(resized.words[0].endTime, 2);
    EXPECT_DOUBLE_EQ(resized.words[1].endTime, 3);
    // Words made from the text get 0.9, which tells them from the builder's default of 0.8.
    EXPECT_EQ(resized.words[0].confidence, 0.9f);
    EXPECT_EQ(resized.text, "spoken words");
}

TEST_F(CaptionEditingTest, ADragIsOneStepTakenAtItsFirstChange) {
    const CaptionSegment segment = caption(1, 2, {"drag", "me"});
    openWith(10, {segment});
    editor->beginCaptionLiveEdit(Uuid::random());
    EXPECT_TRUE(editor->activeCaptionSegmentLiveEdits().empty());
    EXPECT_EQ(steps(), 0u);

    editor->beginCaptionLiveEdit(segment.id);
    EXPECT_EQ(steps(), 0u) << "a step before anything changed";
    EXPECT_EQ(editor->perfSpans().activeDragPerfSpans().count(segment.id), 1u);
    // Structural changes in between would show a recording move or resize as a second step.
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) { p.tracks[0].clips[0].endTime = 12; });
    // The step is taken at the first change after the drag began, even one made through the call
    // that records no undo itself.
    EXPECT_EQ(steps(), 1u);
    editor->moveCaptionSegment(segment.id, 1);
    editor->resizeCaptionSegment(segment.id, std::nullopt, 4);
    EXPECT_EQ(steps(), 1u);
    editor->endCaptionLiveEdit(segment.id);
    EXPECT_TRUE(editor->perfSpans().activePerfSpans().empty());
    editor->undo();
    // Undo goes back to the state before the drag, 1 to 2 with the words' old times, and not just
    // to before the resize.
    EXPECT_EQ(captions()[0], segment);
    // Settle before clearing: the request comes from a queued task, and one still waiting would
    // arrive in TearDown and fail its check.
    settle();
    preview->rebuilds.clear();  // undo's own, for the clip's length it put back
}

// ---- Text and words.

TEST_F(CaptionEditingTest, NewTextRemakesTheWords) {
    CaptionSegment segment = caption(2, 3, {"old", "words"});
    segment.words[0].confidence = 0.42f;
    openWith(5, {segment});
    editor->updateCaptionText(segment.id, "  Hello ,\n world  ");
    const CaptionSegment& updated = captions()[0];
    EXPECT_EQ(wordTexts(updated.words), (std::vector<std::string>{"Hello", ",", "world"}));
    // The text is joined from the new words, so the space before the comma and the line break are
    // gone.
    EXPECT_EQ(updated.text, "Hello, world");
    // The new words take over the confidence of the old first word, not the 0.9 given to a segment
    // that had none.
    EXPECT_EQ(updated.words[0].confidence, 0.42f);
    EXPECT_DOUBLE_EQ(updated.words[2].endTime, 3);
    EXPECT_EQ(steps(), 1u);

    // A text without words is kept, with the old words.
    const std::vector<CaptionWord> before = captions()[0].words;
    editor->updateCaptionText(segment.id, " <|en|>  <1.5> ");
    // Just the white space is tidied; the tokens stay in the text though they yield no word.
    EXPECT_EQ(captions()[0].text, "<|en|> <1.5>");
    EXPECT_EQ(captions()[0].words, before);
}

TEST_F(CaptionEditingTest, RegroupingAllCaptions) {
    const CaptionSegment later = caption(2, 2.6, {"three", "four"});
    const CaptionSegment earlier = caption(0, 1.2, {"one", "two", "<|x|>"});
    openWith(5, {later, earlier});
    // A limit of 0 acts as 1, so the four real words stand alone. The token word is dropped, and
    // the words come out by time although the later caption was stored first.
    editor->regroupAllCaptionSegments(0);
    ASSERT_EQ(captions().size(), 4u);
    std::vector<std::string> firstWords;
    for (const CaptionSegment& s : captions())
        firstWords.push_back(s.text);
    EXPECT_EQ(firstWords, (std::vector<std::string>{"one", "two", "three", "four"}));
    EXPECT_EQ(editor->selectedCaptionSegmentId().value(), captions()[0].id);
    EXPECT_EQ(steps(), 1u);

    // Works from the pieces just made: "two" ends at 0.8 and "three" starts at 2, a pause of 1.2
    // s, while the other words touch.
    editor->regroupAllCaptionSegments(10);
    ASSERT_EQ(captions().size(), 2u);  // split at the pause before "three"
    EXPECT_EQ(captions()[1].text, "three four");

    // Nothing to regroup: no step.
    openWith(5, {});
    editor->regroupAllCaptionSegments(3);
    EXPECT_EQ(steps(), 0u);
}

TEST_F(CaptionEditingTest, RegroupingOneCaptionPutsItsPiecesInItsPlace) {
    const CaptionSegment before = caption(0, 1, {"zero"});
    // The three captions touch without a pause, so a regroup that took in the neighbours would mix
    // their words with these.
    const CaptionSegment target = caption(1, 3, {"a", "b", "c"});
    const CaptionSegment after = caption(3, 4, {"end"});
    openWith(5, {before, target, after});
    editor->regroupCaptionSegment(target.id, 2);
    ASSERT_EQ(captions().size(), 4u);
    EXPECT_EQ(captions()[0].id, before.id);
    EXPECT_EQ(captions()[1].text, "a b");
    EXPECT_EQ(captions()[2].text, "c");
    EXPECT_EQ(captions()[3].id, after.id);
    EXPECT_EQ(editor->selectedCaptionSegmentId().value(), captions()[1].id);

    editor->regroupCaptionSegment(Uuid::random(), 2);
    EXPECT_EQ(steps(), 1u);
}

// ---- Merging.

TEST_F(CaptionEditingTest, MergingKeepsTheLowerSegment) {
    const CaptionSegment a = caption(0, 1, {"one"});
    const CaptionSegment b = caption(1.5, 2.5, {"two", "three"});
    const CaptionSegment c = caption(3, 4, {"four"});
    // Stored out of time order: the merge looks at neighbours in time.
    openWith(5, {c, a, b});
    // The first caption takes in the one at 1.5 to 2.5, and the 0.5 s pause between them falls
    // inside the merged 0 to 2.5.
    editor->mergeCaptionWithNext(a.id);
    ASSERT_EQ(captions().size(), 2u);
    // Index 0 although another caption was stored in front: the list comes out of the merge in
    // time order.
    const CaptionSegment& merged = captions()[0];
    EXPECT_EQ(merged.id, a.id);
    EXPECT_EQ(merged.text, "one two three");
    EXPECT_DOUBLE_EQ(merged.startTime, 0);
    EXPECT_DOUBLE_EQ(merged.endTime, 2.5);
    EXPECT_EQ(merged.words.size(), 3u);
    EXPECT_EQ(editor->selectedCaptionSegmentId().value(), a.id);
    EXPECT_EQ(steps(), 1u);

    editor->mergeCaptionWithPrevious(c.id);
    ASSERT_EQ(captions().size(), 1u);
    EXPECT_EQ(captions()[0].id, a.id);
    EXPECT_EQ(captions()[0].text, "one two three four");
}

TEST_F(CaptionEditingTest, MergingAtTheEndsOrOutsideTheListDoesNothing) {
    const CaptionSegment a = caption(0, 1, {"one"});
    const CaptionSegment b = caption(2, 3, {"two"});
    openWith(5, {a, b});
    const model::TimelineProject before = project();
    // The first caption has none before it and the last none after it. Of two captions, 0 and 1
    // are the valid indices, which rules out -1 and 2, and a caption cannot be merged with itself.
    editor->mergeCaptionWithPrevious(a.id);
    editor->mergeCaptionWithNext(b.id);
    editor->mergeCaptionWithNext(Uuid::random());
    editor->mergeCaptionSegments(0, 0);
    editor->mergeCaptionSegments(-1, 1);
    editor->mergeCaptionSegments(1, 2);
    EXPECT_EQ(project(), before);
    EXPECT_EQ(steps(), 0u);
    // Indices in either order merge into the lower one.
    editor->mergeCaptionSegments(1, 0);
    ASSERT_EQ(captions().size(), 1u);
    EXPECT_EQ(captions()[0].id, a.id);
}

}  // namespace
}  // namespace glimra::editor
