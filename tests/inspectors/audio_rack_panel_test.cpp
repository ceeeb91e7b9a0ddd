/*
 * Mouse clicks and drags go to a real rack panel over a fake project, and the tests then compare
 * three results: the settings the editor stored, the texts and states the panel shows, and the
 * number of preview swaps. Each test opens the project first, since the panel, the editor and the
 * preview come from RackHarness. Time is manual: writes posted to the main queue and meter updates
 * take effect only when a test drains or advances dispatcher_. The screenshots are written for
 * people to look at; a test checks that the file could be saved, not what it pictures.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "Glimra/inspectors/audio_flow_pill.h"
#include "Glimra/inspectors/audio_meters.h"
#include "Glimra/inspectors/audio_rack_panel.h"
#include "Glimra/inspectors/rack_controls.h"
#include "Glimra/inspectors/rack_header_controls.h"
#include "tests/inspectors/rack_harness.h"
#include "tests/support/test_environment.h"

namespace glimra::inspectors {
namespace {

using namespace std::chrono_literals;
using model::AudioFXPreset;
using model::AudioFXSettings;
using testing::FakeProject;

// Qt allows one QApplication in a process, and it keeps referring to argc and argv for as long as
// it lives. Hence all of them are static: the first call creates the application and later calls
// return the same one.
QApplication& application() {
    static int argc = 1;
    static char name[] = "glimra";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);  // kept for the whole run
    return *app;
}

// Saves the widget as name.png in the screenshots folder under the throwaway root. A file that
// cannot be written fails the test without ending it.
void saveScreenshot(QWidget& widget, const std::string& name) {
    const std::filesystem::path folder = glimra::testing::throwawayRoot() / "screenshots";
    std::filesystem::create_directories(folder);
    QApplication::processEvents();  // pending layout requests
    EXPECT_TRUE(widget.grab().save(QString::fromStdString((folder / (name + ".png")).string())));
}

class AudioRackPanelTest : public ::testing::Test, protected testing::RackHarness {
protected:
    // A QWidget may be created only once a QApplication exists. The harness base is already
    // constructed when this body runs, so widgets have to wait for open().
    AudioRackPanelTest() { application(); }

    // At a width of 1000 the cards take three rows, as the wrapping test below expects, so much of
    // the rack lies outside the 300 points of height.
    void open(FakeProject project) { RackHarness::open(std::move(project), QSize(1000, 300)); }
    // Empty until something writes settings. Tests that read through -> must have caused a write
    // before.
    const std::optional<AudioFXSettings>& stored() const { return editor_->project().audioFX; }
    // Gathers every lit chip instead of stopping at the first, so a comparison with a one-element
    // vector also proves that no other chip is lit. The result follows the order of the list
    // below.
    std::vector<AudioFXPreset> activeChips() {
        std::vector<AudioFXPreset> active;
        for (const auto preset :
             {AudioFXPreset::custom, AudioFXPreset::podcast, AudioFXPreset::crispVoice, AudioFXPreset::punchy})
            if (panel_->presetChip(preset).isActive())
                active.push_back(preset);
        return active;
    }
    // A drag on a dial in its own coordinates: press at the centre, one move per offset, release.
    void drag(AudioDial& dial, std::initializer_list<int> upward) {
        // Widget coordinates grow downwards, so an upward offset is subtracted from y. Offsets
        // count from the press and not from the previous move: {30, 60, 90} ends 90 px above the
        // centre, not 180.
        const QPoint centre = dial.rect().center();
        QTest::mousePress(&dial, Qt::LeftButton, {}, centre);
        for (const int up : upward)
            QTest::mouseMove(&dial, centre - QPoint(0, up));
        // The release happens where the last move ended. An empty list has no last element to
        // read, so it releases at the centre, which makes the gesture a plain click.
        QTest::mouseRelease(&dial, Qt::LeftButton, {}, centre - QPoint(0, upward.size() ? *(upward.end() - 1) : 0));
    }
};

TEST_F(AudioRackPanelTest, ProjectWithoutSettingsShowsTheDefaults) {
    open({});
    EXPECT_FALSE(panel_->enabledSwitch().isChecked());
    EXPECT_EQ(activeChips(), std::vector{AudioFXPreset::custom});
    // One knob or more for each way of writing a value: percent, decibels, hertz, a ratio,
    // milliseconds, a bare number, and the word that replaces the number when the high pass is not
    // in use.
    const std::pair<RackKnob, const char*> texts[] = {
        {RackKnob::chainBlend, "100%"},        {RackKnob::outputGain, "0.0 dB"},
        {RackKnob::highPass, "Off"},           {RackKnob::lowFrequency, "130 Hz"},
        {RackKnob::midFrequency, "1800 Hz"},   {RackKnob::midQ, "0.90"},
        {RackKnob::highFrequency, "7600 Hz"},  {RackKnob::compressorThreshold, "-22.0 dB"},
        {RackKnob::compressorRatio, "3.00:1"}, {RackKnob::compressorRelease, "160 ms"},
        {RackKnob::compressorMix, "60%"},
    };
    for (const auto& [knob, text] : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(panel_->knobCell(knob).valueText(), QString::fromLatin1(text));
    }
    EXPECT_EQ(panel_->knobCell(RackKnob::inputTrim).labelText(), QStringLiteral("Input Trim"));
    // Showing the defaults must not write them: the project stays without settings until the user
    // changes something.
    EXPECT_FALSE(stored().has_value());
    saveScreenshot(*panel_, "audio_rack_defaults");
}

// The four cards (1630 points in one row with their gaps and padding) stand in one row where the
// panel is wide enough and wrap where it is not: the rack then scrolls downwards only, and no card
// passes the panel's right edge.
TEST_F(AudioRackPanelTest, CardsWrapToThePanelsWidthAndScrollOnlyDownwards) {
    // Only the first width exceeds the 1630 points of a single row. Each narrower one forces a
    // further wrap, down to one card a row at 600.
    const struct Case {
        int width;
        int rows;
    } cases[] = {{1700, 1}, {1380, 2}, {1000, 3}, {600, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // The fixture's own open() hides the harness's and fixes the size, so the call is
        // qualified to pass a width.
        RackHarness::open({}, QSize(c.width, 300));
        QScrollArea& sections = panel_->sectionsScrollArea();
        EXPECT_FALSE(sections.horizontalScrollBar()->isVisible());
        std::vector<QRect> cards;
        // The content widget may have other direct children, so the cast picks out the cards.
        // Their geometry is relative to that content widget, which is why scrolling does not
        // change it.
        for (QWidget* child : sections.widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (dynamic_cast<RackSectionCard*>(child))
                cards.push_back(child->geometry());
        }
        ASSERT_EQ(cards.size(), 4u);
        std::set<int> rowTops;
        for (const QRect& card : cards) {
            // QRect::right() is left + width - 1, the last column inside the card. The 12 points
            // are the padding to keep clear at the viewport's edge.
            EXPECT_LE(card.right(), sections.viewport()->width() - 12);
            // Cards of one row share their top edge, so the number of distinct tops is the number
            // of rows.
            rowTops.insert(card.top());
        }
        EXPECT_EQ(static_cast<int>(rowTops.size()), c.rows);
        // Scrolled to its end, the rack shows the bottom of every card.
        QScrollBar& down = *sections.verticalScrollBar();
        // Cards can differ in height, so the lowest edge need not belong to the last card.
        const int lowest = std::max_element(cards.begin(), cards.end(), [](const QRect& a, const QRect& b) {
                               return a.bottom() < b.bottom();
                           })->bottom();
        // The largest scroll position plus the viewport's height is the lowest content coordinate
        // that can come into view. It has to reach 12 points past the lowest card.
        EXPECT_GE(down.maximum() + sections.viewport()->height(), lowest + 12);
    }
}

TEST_F(AudioRackPanelTest, ClickWithoutMovementTurnsANamedPresetIntoCustom) {
    AudioFXSettings podcast;
    podcast.applyPreset(AudioFXPreset::podcast);
    podcast.isEnabled = true;
    open({podcast});
    ASSERT_EQ(activeChips(), std::vector{AudioFXPreset::podcast});
    // No offsets: press and release at the centre. The dial reports its unchanged value, and that
    // write alone moves the preset to custom.
    drag(panel_->knobCell(RackKnob::compressorKnee).dial(), {});
    EXPECT_EQ(activeChips(), std::vector{AudioFXPreset::custom});
    AudioFXSettings expected = podcast;
    expected.preset = AudioFXPreset::custom;
    EXPECT_EQ(stored(), expected);  // every value as it was
}

TEST_F(AudioRackPanelTest, UpwardDragStoresAndShowsTheNewValue) {
    open({});
    RackKnobCell& trim = panel_->knobCell(RackKnob::inputTrim);
    // The travel of 90 px is half the dial's sweep. Over -12 to 12 the moves give 4, 8 and 12 when
    // starting from 0.
    drag(trim.dial(), {30, 60, 90});
    EXPECT_EQ(stored()->inputTrimDB, 12);
    EXPECT_EQ(trim.valueText(), QStringLiteral("12.0 dB"));
    // One swap for each of the three moves; the press and the release add none.
    EXPECT_EQ(preview_.swaps, 3);
    // The next drag starts from the stored value, and each move counts from the press although
    // every write updates the cell in place: 90 px down gives 0, back up to 45 px down gives 6.
    drag(trim.dial(), {-90});
    EXPECT_EQ(stored()->inputTrimDB, 0);
    // From 0, the first move reaches -12. The second is measured from the press again and gives 0
    // - 6 = -6; added to the previous move it would have stayed clamped at -12.
    drag(trim.dial(), {-90, -45});
    EXPECT_EQ(stored()->inputTrimDB, -6);
    EXPECT_EQ(trim.valueText(), QStringLiteral("-6.0 dB"));
}

TEST_F(AudioRackPanelTest, PresetChipsResetAndSwitch) {
    open({std::nullopt,
          {{Uuid::random(), model::TrackType::primary, false, 1},
           {Uuid::random(), model::TrackType::screen, true, 0.6f}}});
    // Choosing a named preset also turns the chain on, although this project had no settings
    // before.
    QTest::mouseClick(&panel_->presetChip(AudioFXPreset::punchy), Qt::LeftButton);
    EXPECT_TRUE(panel_->enabledSwitch().isChecked());
    EXPECT_EQ(panel_->knobCell(RackKnob::compressorMix).valueText(), QStringLiteral("81%"));
    panel_->resize(1640, 380);  // the whole rack
    saveScreenshot(*panel_, "audio_rack_punchy");

    // The switch writes in a task after the click.
    QTest::mouseClick(&panel_->enabledSwitch(), Qt::LeftButton);
    EXPECT_TRUE(stored()->isEnabled);
    // Until the main queue is drained the stored value is still the old one, as the check before
    // this line shows. Reading it without draining would test nothing of the switch.
    dispatcher_.drainMain();
    EXPECT_FALSE(stored()->isEnabled);
    EXPECT_EQ(activeChips(), std::vector{AudioFXPreset::punchy});

    // Reset stores the default value and does not clear the settings: an empty optional would
    // compare unequal to makeDefault().
    QTest::mouseClick(&panel_->resetButton(), Qt::LeftButton);
    EXPECT_EQ(stored(), AudioFXSettings::makeDefault());
    EXPECT_FALSE(panel_->enabledSwitch().isChecked());
    EXPECT_EQ(activeChips(), std::vector{AudioFXPreset::custom});
    EXPECT_EQ(panel_->knobCell(RackKnob::compressorMix).valueText(), QStringLiteral("60%"));
}

TEST_F(AudioRackPanelTest, TrackRowsMuteAndVolume) {
    // 0.855 is 85.5 percent. The row cuts it to 85, where rounding would show 86.
    const TrackLevel primary{Uuid::random(), model::TrackType::primary, false, 0.855f};
    const TrackLevel screen{Uuid::random(), model::TrackType::screen, false, 2};
    open({std::nullopt, {primary, screen}});
    ASSERT_EQ(panel_->trackRows().size(), 2u);
    // This reference is used across several writes, so a change of mute or volume must update the
    // row in place. Rebuilding the rows would leave it dangling.
    TrackLevelRow& first = *panel_->trackRows()[0];
    EXPECT_EQ(first.titleText(), QStringLiteral("PRIMARY"));
    EXPECT_EQ(first.percentText(), QStringLiteral("85%"));
    EXPECT_EQ(panel_->trackRows()[1]->percentText(), QStringLiteral("200%"));

    // QIcon has no equality operator, so the icons are compared by the pixels they draw.
    const QImage unmutedIcon = first.muteButton().icon().pixmap(11).toImage();
    QTest::mouseClick(&first.muteButton(), Qt::LeftButton);
    EXPECT_TRUE(editor_->project().tracks[0].isMuted);
    EXPECT_TRUE(first.showsMuted());
    EXPECT_NE(first.muteButton().icon().pixmap(11).toImage(), unmutedIcon);
    QTest::mouseClick(&first.muteButton(), Qt::LeftButton);
    EXPECT_FALSE(editor_->project().tracks[0].isMuted);

    // The slider counts in thousandths of the volume: 500 is 0.5, shown as 50%.
    panel_->trackRows()[1]->volumeSlider().setValue(500);  // as a drag reports it
    EXPECT_EQ(editor_->project().tracks[1].volume, 0.5f);
    EXPECT_EQ(panel_->trackRows()[1]->percentText(), QStringLiteral("50%"));
    // Two clicks on mute and one slider change, each with its own swap.
    EXPECT_EQ(preview_.swaps, 3);
    EXPECT_FALSE(stored().has_value());  // the track setters leave the voice chain alone
}

TEST_F(AudioRackPanelTest, RowsFollowTheTrackListAndNoTracksShowsTheHeaderOnly) {
    const TrackLevel a{Uuid::random(), model::TrackType::audio, false, 1};
    const TrackLevel b{Uuid::random(), model::TrackType::audio, true, 1};
    open({});
    EXPECT_TRUE(panel_->trackRows().empty());
    editor_->replaceProject({std::nullopt, {a, b}});
    ASSERT_EQ(panel_->trackRows().size(), 2u);
    // Two tracks of the same type get the same title, so the title cannot tell the rows apart; the
    // track's id has to.
    EXPECT_EQ(panel_->trackRows()[0]->titleText(), panel_->trackRows()[1]->titleText());
    EXPECT_TRUE(panel_->trackRows()[1]->showsMuted());
    // With a gone, b moves from index 1 to index 0. A row that kept its old index would point past
    // the end, and the click below would change nothing.
    editor_->replaceProject({std::nullopt, {b}});
    ASSERT_EQ(panel_->trackRows().size(), 1u);
    QTest::mouseClick(&panel_->trackRows()[0]->muteButton(), Qt::LeftButton);
    EXPECT_FALSE(editor_->project().tracks[0].isMuted);  // the row of b, now at index 0
}

TEST_F(AudioRackPanelTest, StatusPillFollowsTheMeterModel) {
    open({});
    EXPECT_EQ(panel_->statusPill().text(), QStringLiteral("Idle"));
    EXPECT_FALSE(panel_->statusPill().isLive());

    // The snapshot carries the time it was published, and the panel judges its age by that time.
    // No further snapshot follows, so it only grows older from here.
    bridge_.publish({0.2f, 0.15f, 6, bridge_.now()});
    dispatcher_.advance(100ms);
    EXPECT_EQ(panel_->statusPill().text(), QStringLiteral("Live Meter"));
    EXPECT_TRUE(panel_->statusPill().isLive());
    dispatcher_.advance(150ms);  // the levels ease towards the snapshot's
    ASSERT_TRUE(panel_->statusPill().isLive());
    saveScreenshot(*panel_, "audio_rack_live_meters");

    // The snapshot is now 1.25 s old. "No Signal" means that levels have been received and
    // stopped, whereas "Idle" is what shows before the first one.
    dispatcher_.advance(1s);  // the snapshot went stale
    EXPECT_EQ(panel_->statusPill().text(), QStringLiteral("No Signal"));
    EXPECT_FALSE(panel_->statusPill().isLive());
}

TEST_F(AudioRackPanelTest, LongKnobLabelsWrapThenShrinkThenAreCutShort) {
    // Builds a cell of its own at the given width and returns the text and font size its label
    // settles on. Events are processed before reading, because the label is fitted to the width
    // during layout.
    const auto labelIn = [](const char* text, int width) {
        const RackKnobSpec spec{RackKnob::midQ, text, 0.4, 2.2, KnobValueText{2, {}}};
        auto cell = std::make_unique<RackKnobCell>(spec, [](double) {});
        cell->resize(width, 120);
        cell->show();
        QApplication::processEvents();
        return std::pair{cell->label().text(), cell->label().font().pixelSize()};
    };
    // A label that fits keeps the full 8 px. The long one further down is shrunk to 7 px first and
    // shortened only then.
    EXPECT_EQ(labelIn("Mid Q", 120), std::pair(QStringLiteral("Mid Q"), 8));
    const auto [wrapped, wrappedSize] = labelIn("Compressor Makeup", 60);
    EXPECT_EQ(wrapped, QStringLiteral("Compressor Makeup"));  // on two lines
    const auto [cut, cutSize] = labelIn("A knob label far too long for two lines of this cell", 60);
    EXPECT_EQ(cutSize, 7);
    // U+2026 is the ellipsis that marks a shortened label. The full text has 52 characters, so
    // fewer than 40 shows that a good part was dropped.
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
    EXPECT_LT(cut.size(), 40);
}

TEST_F(AudioRackPanelTest, WidgetsShowTheirStatesInScreenshots) {
    application();
    // The sheet is the parent of every widget made below and deletes them when it goes out of
    // scope, so none is deleted by hand.
    QWidget sheet;
    sheet.setStyleSheet(QStringLiteral("background: #111316;"));
    sheet.resize(520, 260);
    auto* pill = new AudioFlowPill(QStringLiteral("Input"), QStringLiteral("Trim"), &sheet);
    pill->move(10, 10);
    pill->resize(pill->sizeHint());
    EXPECT_EQ(pill->titleText(), QStringLiteral("INPUT"));
    EXPECT_EQ(pill->subtitleText(), QStringLiteral("Trim"));
    // Both ends and the middle of the dial's range of 0 to 1, then a value far above it, to
    // picture how the pointer looks when the value is out of range.
    const double positions[] = {0, 0.5, 1, 40};
    for (int i = 0; i < 4; ++i) {
        auto* dial = new AudioDial(0, 1, QColor(0xDD, 0x2B, 0x23), &sheet);
        dial->setGeometry(10 + i * 60, 40, 48, 48);
        dial->setValue(positions[i]);
    }
    auto* signal = new AudioSignalMeter(&sheet);
    signal->setGeometry(260, 40, 250, 46);
    signal->setLevels(0.2, 0.8);
    auto* compressor = new AudioCompressorMeter(&sheet);
    compressor->setGeometry(10, 100, 250, 92);
    compressor->setMeter(9, 0.5, 0.999);
    compressor->setSettings(-18.7, 4);
    auto* curve = new AudioEQCurveMeter(&sheet);
    curve->setGeometry(270, 100, 240, 96);
    // Boosted lows and mids together with a high pass give the curve a visible shape; untouched
    // settings would not show whether it follows them.
    AudioFXSettings settings;
    settings.lowGainDB = 6;
    settings.lowFrequencyHz = 120;
    settings.highPassHz = 80;
    settings.midGainDB = 6;
    curve->setSettings(settings);
    curve->setInputLevel(0.5);
    sheet.show();
    QApplication::processEvents();
    saveScreenshot(sheet, "audio_rack_widgets");
}

}  // namespace
}  // namespace glimra::inspectors
