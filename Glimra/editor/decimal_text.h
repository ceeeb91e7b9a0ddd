#pragma once

#include <string>

// Numbers in the editor's log lines.
//
// Thread: any.
namespace glimra::editor {

// The shortest text that reads back as the same value, with ".0" on whole numbers (12.5, 3.0,
// 0.5263157894736842).
std::string decimalText(double value);

}  // namespace glimra::editor
