#include "platform/system/heap.h"

#include <malloc.h>

namespace heap {

void keepFrameSizedBlocks() {
    // Both are needed: setting either one stops glibc's sliding thresholds,
    // and a fixed trim threshold alone faults more pages than none at all.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

}  // namespace heap
