/*
 * Hands every caller the same instance, built at the first call.
 */
#include "Glimra/app/core/app_state.h"

namespace glimra::app {

AppState& AppState::shared() {
    static AppState state;
    return state;
}

}  // namespace glimra::app
