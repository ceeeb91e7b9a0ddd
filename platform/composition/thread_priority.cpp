#include "platform/composition/thread_priority.h"

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace glimra::composition {

void standBehindEncoder() {
    // On Linux each thread has a nice value of its own, named by its thread id.
    const auto self = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, self);
    if (current == -1 && errno != 0)
        return;
    ::setpriority(PRIO_PROCESS, self, std::min(19, current + kBehindEncoderNice));
}

}  // namespace glimra::composition
