#pragma once

#include "Glimra/model/timeline_project.h"

namespace glimra::model::testing {

// A project holding at least one record of every kind, each with values away from its defaults,
// dates on whole seconds and every optional field present.
TimelineProject projectWithEveryRecordKind();

}  // namespace glimra::model::testing
