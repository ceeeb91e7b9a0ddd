#pragma once

namespace glimra::render {

// Whom a film look renders for: the live preview takes the lighter variants of the costly stages
// and the smaller colour cubes; exports take the full ones.
enum class FilterRenderQuality {
    realtimePreview,
    finalExport,
};

}  // namespace glimra::render
