#pragma once

#include <string>

// Numbers as the editor's diagnostic lines print them.
//
// Thread: any.
namespace glimra::editor {

// The shortest text that reads back as the same value, with ".0" on whole numbers (12.5, 3.0).
std::string decimalText(double value);

// The value with two digits after the point, as printf's "%.2f" writes it (12.50, -3.00).
std::string twoDecimalsText(double value);

}  // namespace glimra::editor
