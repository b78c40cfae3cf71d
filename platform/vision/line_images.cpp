/*
 * Guards set a thread-local flag, and the replacement pixWriteMem reads it on each call to choose
 * the format it forwards.
 */
#include "platform/vision/line_images.h"

#include <dlfcn.h>

#include <leptonica/allheaders.h>

namespace vision {

namespace {

thread_local bool uncompressed = false;

}  // namespace

UncompressedLineImages::UncompressedLineImages() : outer_(!uncompressed) { uncompressed = true; }

UncompressedLineImages::~UncompressedLineImages() {
    if (outer_) uncompressed = false;
}

}  // namespace vision

extern "C" l_ok pixWriteMem(l_uint8** data, size_t* size, PIX* pix, l_int32 format) {
    using Write = l_ok (*)(l_uint8**, size_t*, PIX*, l_int32);
    // RTLD_NEXT looks past this definition, which would otherwise call itself without end; the
    // lookup runs once per process.
    static const Write leptonicas = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "pixWriteMem"));
    if (!leptonicas) return 1;
    return leptonicas(data, size, pix, vision::uncompressed && format == IFF_PNG ? IFF_SPIX : format);
}
