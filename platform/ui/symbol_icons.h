#pragma once

#include <string_view>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace glimra::ui {

// The interface's symbols, drawn here rather than taken from an icon theme, so they look the same
// on every desktop. Known names:
//   "checkmark"                      a tick
//   "checkmark.circle.fill"          a filled disc with the tick cut out
//   "exclamationmark.triangle.fill"  a filled triangle with the exclamation mark cut out
//   "mic.fill"                       a filled microphone on its stand
//   "waveform"                       bars of a sound wave
//   "waveform.path.badge.minus"      a sound wave with a minus badge
//   "slider.horizontal.3"            three horizontal sliders
//   "dial.medium"                    a round dial with its pointer
//   "music.note.list"                a list with a note
//   "speaker.wave.2.fill"            a speaker sending two waves
//   "speaker.slash.fill"             a silenced speaker
//   "link", "scissors"               a linked and a trimmed clip's badges
//   "camera.fill", "video.fill", "display", "waveform", "pip"
//                                    the track types' symbols
//   "xmark", "arrow.left", "arrow.right", "arrow.up.left.and.arrow.down.right"
//                                    the clip transitions' symbols
//   "trash"                          a bin, for deleting
//   "rectangle.3.group"              three panes, for the canvas export
//   "play.rectangle.fill", "iphone", "square", "apps.iphone", "apps.ipad"
//                                    the canvas formats' symbols
//   "plus", "plus.circle", "xmark.circle.fill", "heart", "heart.fill", "star.fill", "sparkles",
//   "rectangle", "rectangle.portrait", "rectangle.split.2x1", "rectangle.split.1x2", "info.circle",
//   "arrow.clockwise", "arrow.triangle.2.circlepath", "square.and.arrow.up", "photo",
//   "circle.hexagongrid", "pip.enter", "play.rectangle", "sparkles.tv", "desktopcomputer",
//   "person.crop.rectangle"
//                                    the editor's side panels' symbols
//   "camera.filters", "aqi.medium", "waveform.path", "square.stack.3d.forward.dottedline",
//   "gauge.with.dots.needle.67percent", "circle.bottomhalf.filled", "circle.grid.3x3", "rainbow",
//   "sun.max.fill", "sparkle", "bolt.fill", "moon.fill", "paintpalette.fill"
//                                    the effect types' symbols
//   "rectangle.2.swap", "rectangle.portrait.rotate", "cube", "square.3.layers.3d",
//   "arrow.up.square", "arrow.up.and.down.square", "circle.square"
//                                    the layout transition styles' symbols
//   "film", "film.fill", "square.and.arrow.down", "folder", "gearshape", "timer",
//   "pause.fill", "chevron.right"
//                                    the recorder window's symbols
//   "play.fill", "backward.end.fill", "forward.end.fill", "backward.frame.fill", "forward.frame.fill",
//   "chevron.left", "sidebar.leading", "sidebar.left", "keyboard", "pencil",
//   "rectangle.inset.filled.and.person.filled", "plus.circle.fill", "minus.magnifyingglass",
//   "plus.magnifyingglass", "speaker.wave.2", "doc.on.doc", "doc.on.clipboard",
//   "plus.square.on.square", "arrow.triangle.swap", "link.circle.fill", "wand.and.stars",
//   "arrow.uturn.backward", "arrow.uturn.forward", "exclamationmark.triangle", "video",
//   "rectangle.on.rectangle"
//                                    the editor window's transport, toolbars and preview
//   "cable.connector", "macwindow", "rectangle.inset.filled"
//                                    the recorder's live preview cards
// Sizes are device-independent pixels; the pixmap is drawn at the given device pixel ratio.
// Thread: GUI; symbolImage and hasSymbol also on any other thread.
bool hasSymbol(std::string_view name);
// An empty pixmap for an unknown name.
QPixmap symbolPixmap(std::string_view name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
// The same picture as an image (premultiplied ARGB), for drawing off the GUI thread; a null image
// for an unknown name.
QImage symbolImage(std::string_view name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
QIcon symbolIcon(std::string_view name, const QColor& color, int size = 16);

}  // namespace glimra::ui
