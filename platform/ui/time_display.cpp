/*
 * Turns a time in seconds into minutes, seconds and frames, then into text, and paints that text
 * centred, one character at a time. Painting, the size hint and the repaint check all go through
 * timeDisplayText, so they agree on rounding and on the limits. The widget stores the seconds as
 * given; the limits apply only when the text is made.
 */
#include "platform/ui/time_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QFontMetricsF>
#include <QPainter>

namespace glimra::ui {
namespace {

constexpr double kMaxSeconds = 43200;

QFont displayFont() {
    QFont font;
    font.setPointSizeF(13);
    font.setWeight(QFont::Medium);
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("DejaVu Sans Mono"));
    return font;
}

}  // namespace

TimeDisplayFields timeDisplayFields(double seconds) {
    // Must come before the clamp, which lets a NaN through to the integer casts, where it is
    // undefined. Infinity also becomes 0, not the maximum.
    if (!std::isfinite(seconds))
        seconds = 0;
    seconds = std::clamp(seconds, 0.0, kMaxSeconds);
    const int whole = static_cast<int>(seconds);
    // Rounds down: 61.5 s leaves 0.5 × 30 = 15 frames, shown as 01:01:15.
    const int frames = std::clamp(static_cast<int>((seconds - whole) * 30), 0, 29);
    return {whole / 60, whole % 60, frames};
}

std::string timeDisplayText(double seconds) {
    const TimeDisplayFields fields = timeDisplayFields(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", fields.minutes, fields.seconds, fields.frames);
    return text;
}

TimeDisplay::TimeDisplay(bool isSecondary, QWidget* parent) : QWidget(parent), isSecondary_(isSecondary) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TimeDisplay::setSeconds(double seconds) {
    // Repaints only when the visible text changes: 1.00 and 1.02 s both read 00:01:00. The exact
    // value is still kept for seconds().
    if (timeDisplayText(seconds) == timeDisplayText(seconds_)) {
        seconds_ = seconds;
        return;
    }
    seconds_ = seconds;
    update();
}

QString TimeDisplay::text() const {
    return QString::fromStdString(timeDisplayText(seconds_));
}

QSize TimeDisplay::sizeHint() const {
    // The widest text the display shows: as many digits of minutes as the longest time has.
    QString widest = QString::fromStdString(timeDisplayText(kMaxSeconds));
    for (QChar& c : widest) {
        if (c.isDigit())
            c = QLatin1Char('0');
    }
    const QFontMetricsF metrics(displayFont());
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(widest))) + 2,
                 static_cast<int>(std::ceil(metrics.height())));
}

void TimeDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = displayFont();
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QString full = text();
    const double opacity = isSecondary_ ? 0.55 : 0.9;
    double x = (width() - metrics.horizontalAdvance(full)) / 2;
    // Centres the ascent and descent together, since drawText takes the baseline and not the top
    // edge.
    const double baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
    for (const QChar c : full) {
        const bool colon = c == QLatin1Char(':');
        painter.setPen(QColor::fromRgbF(1, 1, 1, static_cast<float>(colon ? opacity * 0.6 : opacity)));
        painter.drawText(QPointF(x, baseline), QString(c));
        x += metrics.horizontalAdvance(c);
    }
}

}  // namespace glimra::ui
