#pragma once

namespace velodia {

// Hands the heap's free pages back to the system. A whole-library build
// frees tens of megabytes on the workers, which the allocator otherwise keeps
// resident in their arenas. Costs a few milliseconds: call it on a worker,
// after such a build, not on every change.
void returnFreeHeapToSystem();

}  // namespace velodia
