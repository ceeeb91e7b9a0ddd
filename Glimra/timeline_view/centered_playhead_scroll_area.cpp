/*
 * Scrolls the timeline to follow the player's time and reports the user's own scrolling back as
 * times. Both directions meet in sync_, which must know which offset changes the program made
 * itself; those run inside programmaticScroll.
 */
#include "Glimra/timeline_view/centered_playhead_scroll_area.h"

#include <QScrollBar>

#include "Glimra/timeline_view/core/timeline_scale.h"

namespace glimra::timeline_view {

CenteredPlayheadScrollArea::CenteredPlayheadScrollArea(dispatch::Dispatcher& dispatcher,
                                                       std::function<void(double)> seek, QWidget* parent)
    : QScrollArea(parent), sync_(dispatcher, std::move(seek)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // This fires for the program's scrolls too; sync_ has to tell them apart.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { sync_.userScrolled(value); });
    // A scroll asked for before the document had grown to it is made once it has.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { follow(lastTime_); });
}

void CenteredPlayheadScrollArea::resizeContent(const std::function<void()>& resize) {
    sync_.programmaticScroll(resize);
}

void CenteredPlayheadScrollArea::follow(double currentTime) {
    // Stored before the early return, so a later range change retries with the latest time even if
    // this call does not scroll.
    lastTime_ = currentTime;
    QScrollBar* bar = horizontalScrollBar();
    const auto offset = sync_.followOffset(currentTime, bar->value());
    if (!offset)
        return;
    sync_.programmaticScroll([bar, x = saturatingInt(*offset)] { bar->setValue(x); });
}

}  // namespace glimra::timeline_view
