#include <csignal>
#include <cstdio>

#include <pthread.h>

// Runs until SIGTERM or SIGINT, then exits cleanly.
int main() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // Blocked before any thread starts, so every thread inherits the mask and the signal is taken
  // only by sigwait below.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::printf("🎥 Glimra virtual camera started\n");
  std::fflush(stdout);

  int received = 0;
  while (sigwait(&stopSignals, &received) != 0) {
  }
  std::printf("🎥 Glimra virtual camera stopping (signal %d)\n", received);
  std::fflush(stdout);
  return 0;
}
