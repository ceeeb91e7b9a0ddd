#pragma once

#include <string>

// The identifier of a film look in the film-look catalogue, a plain text. Projects, effect
// segments and export jobs store only this identifier and resolve it against the catalogue when
// they draw.
namespace glimra::model {

using CinematicFilterId = std::string;

}  // namespace glimra::model
