#pragma once

#include <string_view>

#include <QString>

// Our UTF-8 strings as Qt text.
//
// Thread: any (pure function).
namespace glimra::ui {

// A text from UTF-8.
QString qText(std::string_view utf8);

}  // namespace glimra::ui
