#include "platform/media/jpeg.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>

#include "platform/system/failure.h"

namespace media {

namespace {

// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back to encodeJpeg's setjmp with the message kept.
struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jumpBack(j_common_ptr info) {
    ErrorJump* error = reinterpret_cast<ErrorJump*>(info->err);
    info->err->format_message(info, error->message);
    std::longjmp(error->back, 1);
}

// Everything encodeJpeg owns across the jump lives here, in plain C storage,
// so that a jump skips no destructor.
struct Encoding {
    jpeg_compress_struct info;
    ErrorJump error;
    unsigned char* file = nullptr;
    unsigned long size = 0;
};

// Returns false with the error's message kept; no C++ object lives in here.
bool encode(Encoding& e, const cv::Mat& picture, int quality) {
    e.info.err = jpeg_std_error(&e.error.manager);
    e.error.manager.error_exit = jumpBack;
    e.error.manager.output_message = [](j_common_ptr) {};  // warnings stay off the host's streams
    if (setjmp(e.error.back)) return false;
    jpeg_create_compress(&e.info);
    jpeg_mem_dest(&e.info, &e.file, &e.size);
    e.info.image_width = static_cast<JDIMENSION>(picture.cols);
    e.info.image_height = static_cast<JDIMENSION>(picture.rows);
    const bool colour = picture.channels() == 3;
    e.info.input_components = colour ? 3 : 1;
    e.info.in_color_space = colour ? JCS_EXT_BGR : JCS_GRAYSCALE;
    jpeg_set_defaults(&e.info);
    jpeg_set_quality(&e.info, quality, TRUE);
    jpeg_start_compress(&e.info, TRUE);
    while (e.info.next_scanline < e.info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.ptr<std::uint8_t>(static_cast<int>(e.info.next_scanline)));
        jpeg_write_scanlines(&e.info, &row, 1);
    }
    jpeg_finish_compress(&e.info);
    return true;
}

}  // namespace

std::vector<std::uint8_t> encodeJpeg(const cv::Mat& picture, int quality) {
    if (picture.empty() || (picture.type() != CV_8UC3 && picture.type() != CV_8UC1) || quality < 1 ||
        quality > 100)
        throw Failure(std::strerror(EINVAL), "media", EINVAL);
    Encoding e{};
    const bool encoded = encode(e, picture, quality);
    jpeg_destroy_compress(&e.info);
    std::vector<std::uint8_t> file;
    if (encoded) file.assign(e.file, e.file + e.size);
    std::free(e.file);
    if (!encoded) throw Failure(e.error.message, "media", EINVAL);
    return file;
}

}  // namespace media
