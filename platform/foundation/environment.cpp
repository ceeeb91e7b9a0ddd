/*
 * Looks a variable up with getenv and copies its text, so later environment changes cannot alter
 * the result.
 */
#include "platform/foundation/environment.h"

#include <cstdlib>

namespace glimra {

std::optional<std::string> environmentValue(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

}  // namespace glimra
