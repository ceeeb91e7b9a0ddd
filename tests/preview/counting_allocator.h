#pragma once

// Counts the allocations made through operator new on the current thread while an instance lives.
// The test program that links counting_allocator.cpp replaces the global operator new for this.
namespace glimra::testing {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    long count() const;
};

}  // namespace glimra::testing
