#pragma once

// The export's plans tile their spans as the preview's do: see preview/instruction_tiling.h.
//
// Thread: any (values and pure functions).

#include "Glimra/preview/instruction_tiling.h"

namespace glimra::exporter {

using preview::exportTime;
using preview::InstructionTiling;
using preview::kExportTimescale;
using preview::spanInstruction;

}  // namespace glimra::exporter
