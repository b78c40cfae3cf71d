// OpenMP regions run on the thread that enters them, without a team.
//
// Tesseract's LSTM opens an OpenMP region for every step of every line, and
// a region costs libgomp a team and a futex wake even when, as here, it has
// one thread (ocr.cpp turns nested and parallel levels off, since lines are
// already read on every core): a tenth of the processor time of the text
// mode. These definitions, in the executable, take the place of libgomp's
// entry points that the libraries it loads call. A region's body, run on its
// own, sees what a team of one sees (omp_get_num_threads() is 1,
// omp_get_thread_num() 0) and does all of the region's work.

namespace {

// The sections of the innermost `parallel sections` region on this thread
// that are still to run, numbered from 1.
thread_local unsigned nextSection = 0, sectionCount = 0;

}  // namespace

extern "C" {

void GOMP_parallel(void (*body)(void*), void* data, unsigned /*threads*/, unsigned /*flags*/) {
    body(data);
}

void GOMP_parallel_sections(void (*body)(void*), void* data, unsigned /*threads*/, unsigned count,
                            unsigned /*flags*/) {
    const unsigned outerNext = nextSection, outerCount = sectionCount;
    nextSection = 1;
    sectionCount = count;
    body(data);
    nextSection = outerNext;
    sectionCount = outerCount;
}

// The next section of the region to run; 0 when none is left.
unsigned GOMP_sections_next() {
    return nextSection <= sectionCount ? nextSection++ : 0;
}

void GOMP_sections_end_nowait() {}

}
