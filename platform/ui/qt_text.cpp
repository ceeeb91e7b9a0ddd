/*
 * Decodes by explicit length, so the view needs no terminating zero.
 */
#include "platform/ui/qt_text.h"

namespace glimra::ui {

QString qText(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

}  // namespace glimra::ui
