#pragma once

// Tesseract keeps every line image it recognises as PNG bytes and decodes
// them again before its network runs; on a screen line that is about 5 % of
// the read, spent in zlib, and the API offers no other way. While an
// UncompressedLineImages lives on a thread, every image that thread asks
// leptonica's pixWriteMem to write as PNG is written in leptonica's own
// uncompressed form instead, which pixReadMem reads back to the same pixels:
// this library defines pixWriteMem, which the executable then exports in
// place of leptonica's. Other formats, other threads and the time outside
// such a guard get leptonica's own writing.
namespace vision {

class UncompressedLineImages {
public:
    UncompressedLineImages();
    ~UncompressedLineImages();
    UncompressedLineImages(const UncompressedLineImages&) = delete;
    UncompressedLineImages& operator=(const UncompressedLineImages&) = delete;

private:
    bool outer_;  // the guard that set the thread's state, not a nested one
};

}  // namespace vision
