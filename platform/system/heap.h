#pragma once

namespace heap {

// Keeps blocks of up to 32 MiB, and up to 128 MiB of freed memory, inside the
// process instead of handing them back to the system at every free. A loop
// that allocates and frees frame-sized buffers then reuses the same pages
// instead of faulting in fresh zeroed ones each time. Call once, before the
// loop's threads start; the process's peak memory is unchanged, it is only
// returned later.
void keepFrameSizedBlocks();

}  // namespace heap
