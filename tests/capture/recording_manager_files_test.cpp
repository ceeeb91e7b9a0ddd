#include "tests/capture/recording_manager_fixture.h"
