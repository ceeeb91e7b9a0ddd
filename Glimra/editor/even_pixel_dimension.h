#pragma once

// Render sizes of the editor's preview: whole, even pixel counts that every encoder and the
// compositor accept.
//
// Thread: any.
namespace glimra::editor {

// A pixel dimension rounded half away from zero, held to 2 ... 16384 and raised by one when odd.
// A value that is not finite gives 2.
int evenPixelDimension(double value);

}  // namespace glimra::editor
