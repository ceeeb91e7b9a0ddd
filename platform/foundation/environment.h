#pragma once

#include <optional>
#include <string>

namespace glimra {

// The process environment variable, or nothing when it is unset. An empty value is returned as such:
// callers that treat empty like unset (as the XDG rules do) say so themselves.
std::optional<std::string> environmentValue(const std::string& name);

}  // namespace glimra
