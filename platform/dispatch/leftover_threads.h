#pragma once

#include <atomic>
#include <memory>
#include <thread>

// Threads whose owner went on the thread itself, so that the owner could not join them: a serial
// queue whose last holder was one of its own tasks, an export session destroyed by its own
// completion. Such a thread has nothing left to do but finish the task it runs and end; it is kept
// here until it is joined, so that none still runs once the program's statics go. The end of a
// RealDispatcher joins every thread kept so far, and each new one kept joins those already ended.
//
// Thread: any (internally locked; joins happen outside the lock).
namespace glimra::dispatch {

// Keeps `thread` to be joined later. `ended` is set by the thread as its very last step (so that a
// join after it waits no more than the thread's return); it may be null where that is not known.
void joinLater(std::thread thread, std::shared_ptr<const std::atomic<bool>> ended);

// Joins every thread kept, other than the calling one, waiting for each to end.
void joinLeftoverThreads();

}  // namespace glimra::dispatch
