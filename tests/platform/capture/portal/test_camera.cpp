// A camera for tests: a PipeWire video source node (media role Camera) that
// draws the test pattern with a frame counter, 30 frames a second, in the
// pixel format named by its one argument (RGBx, YUY2 or I420). Prints
// "ready" once the node is registered; runs until killed.
#include <cstdio>
#include <cstring>
#include <string>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include "tests/platform/capture/portal/test_pattern.h"

namespace {

using test_pattern::height;
using test_pattern::width;

// State that the stream and timer callbacks share through their data pointer. It lives in main's
// frame, which lasts as long as the loop runs.
struct Camera {
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    spa_source* timer = nullptr;
    spa_video_format format = SPA_VIDEO_FORMAT_RGBx;
    uint32_t counter = 0;
    bool announced = false;
};

struct Yuv {
    uint8_t y, u, v;
};

// BT.601, limited range.
Yuv yuv(test_pattern::Rgb c) {
    // Integer arithmetic, where adding 128 rounds to nearest for positive sums. White gives (220 *
    // 255 + 128) / 256 + 16 = 219 + 16 = 235 and black gives 16; for any grey the chroma weights
    // cancel out and u and v are 128.
    const int y = (66 * c.r + 129 * c.g + 25 * c.b + 128) / 256 + 16;
    const int u = (-38 * c.r - 74 * c.g + 112 * c.b + 128) / 256 + 128;
    const int v = (112 * c.r - 94 * c.g - 18 * c.b + 128) / 256 + 128;
    return {uint8_t(y), uint8_t(u), uint8_t(v)};
}

// Bytes in one row; for I420 that is a row of the Y plane only.
int strideOf(spa_video_format format) {
    switch (format) {
    case SPA_VIDEO_FORMAT_YUY2: return width * 2;
    case SPA_VIDEO_FORMAT_I420: return width;
    default: return width * 4;
    }
}

int sizeOf(spa_video_format format) {
    // I420 has a full Y plane and two chroma planes of a quarter its size, hence one and a half
    // bytes a pixel.
    return format == SPA_VIDEO_FORMAT_I420 ? width * height * 3 / 2 : strideOf(format) * height;
}

void draw(spa_video_format format, uint32_t counter, uint8_t* data) {
    const int stride = strideOf(format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const test_pattern::Rgb c = test_pattern::pixel(x, y, counter);
            if (format == SPA_VIDEO_FORMAT_RGBx) {
                uint8_t* p = data + y * stride + x * 4;
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
            } else if (format == SPA_VIDEO_FORMAT_YUY2) {
                const Yuv v = yuv(c);
                uint8_t* p = data + y * stride + x * 2;
                p[0] = v.y;
                // Two pixels share four bytes, Y U Y V: the even one supplies U and the odd one V.
                // Pixel 0 fills bytes 0 and 1, pixel 1 bytes 2 and 3.
                p[1] = x % 2 ? v.v : v.u;
            } else {
                const Yuv v = yuv(c);
                data[y * width + x] = v.y;
                // Each 2x2 block takes its chroma from its top left pixel, without averaging.
                if (x % 2 == 0 && y % 2 == 0) {
                    // Chroma rows are half as wide: the pixel at x 2, y 2 goes to index width / 2
                    // + 1. This needs an even width and height.
                    const int chroma = (y / 2) * (width / 2) + x / 2;
                    data[width * height + chroma] = v.u;
                    // The V plane follows Y and U, at width * height plus a quarter of that.
                    data[width * height * 5 / 4 + chroma] = v.v;
                }
            }
        }
}

void onProcess(void* data) {
    auto& camera = *static_cast<Camera*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(camera.stream);
    // No buffer is free, so this frame is dropped. The counter stays put, as it advances only with
    // frames that are drawn.
    if (!buffer) return;
    spa_data& plane = buffer->buffer->datas[0];
    if (plane.data && plane.maxsize >= uint32_t(sizeOf(camera.format))) {
        draw(camera.format, camera.counter++, static_cast<uint8_t*>(plane.data));
        plane.chunk->offset = 0;
        plane.chunk->size = sizeOf(camera.format);
        plane.chunk->stride = strideOf(camera.format);
    }
    // Done even when nothing was drawn: a buffer that is kept would be lost to the stream.
    pw_stream_queue_buffer(camera.stream, buffer);
}

// The stream drives its own graph, so each tick starts a cycle, and that cycle calls onProcess.
void onTimeout(void* data, uint64_t) { pw_stream_trigger_process(static_cast<Camera*>(data)->stream); }

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
    auto& camera = *static_cast<Camera*>(data);
    // Pausing comes after the node is registered, but also each time a consumer stops; announced
    // keeps "ready" to one line.
    if (state == PW_STREAM_STATE_PAUSED && !camera.announced) {
        camera.announced = true;
        std::printf("ready\n");
        std::fflush(stdout);
    }
    timespec period{0, state == PW_STREAM_STATE_STREAMING ? 1000000000 / 30 : 0};
    // A start of zero disarms the timer, so streaming uses 1 ns to fire at once and then every
    // 33333333 ns. In any other state both values are zero and the ticks stop.
    timespec start{0, state == PW_STREAM_STATE_STREAMING ? 1 : 0};
    pw_loop_update_timer(pw_main_loop_get_loop(camera.loop), camera.timer, &start, &period, false);
}

void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto& camera = *static_cast<Camera*>(data);
    // A null param means the format was cleared, so there are no buffers to describe.
    if (id != SPA_PARAM_Format || !param) return;
    uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    // Asks for 8 buffers, with 2 to 16 accepted. There is one block even for I420, because draw
    // writes its three planes one after another into the same memory.
    const spa_pod* buffers = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
        SPA_POD_Int(sizeOf(camera.format)), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(strideOf(camera.format))));
    pw_stream_update_params(camera.stream, &buffers, 1);
}

// Kept at namespace scope because the stream holds on to the pointer it is given.
const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = onStateChanged;
    e.param_changed = onParamChanged;
    e.process = onProcess;
    return e;
}();

}  // namespace

int main(int argc, char** argv) {
    Camera camera;
    const std::string format = argc > 1 ? argv[1] : "RGBx";
    if (format == "YUY2") camera.format = SPA_VIDEO_FORMAT_YUY2;
    else if (format == "I420") camera.format = SPA_VIDEO_FORMAT_I420;
    else if (format != "RGBx") return 2;

    pw_init(&argc, &argv);
    camera.loop = pw_main_loop_new(nullptr);
    // Made before the stream, because onStateChanged sets this timer on each state change,
    // connecting included.
    camera.timer = pw_loop_add_timer(pw_main_loop_get_loop(camera.loop), onTimeout, &camera);
    camera.stream = pw_stream_new_simple(
        pw_main_loop_get_loop(camera.loop), "vantry-test-camera",
        pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                          "Capture", PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_NODE_NAME, "vantry-test-camera",
                          PW_KEY_NODE_DESCRIPTION, "Vantry Test Camera", nullptr),
        &events, &camera);

    uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    spa_rectangle size = SPA_RECTANGLE(width, height);
    spa_fraction rate = SPA_FRACTION(30, 1);
    spa_video_info_raw info{};
    info.format = camera.format;
    info.size = size;
    info.framerate = rate;
    // Offers exactly one format, size and rate. A consumer can only take it or fail, so what draw
    // writes always matches what was agreed.
    const spa_pod* params[] = {spa_format_video_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    // DRIVER lets the timer set the pace, and MAP_BUFFERS provides the mapped plane.data that
    // onProcess writes to.
    if (pw_stream_connect(camera.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params,
                          1) < 0)
        return 1;
    pw_main_loop_run(camera.loop);
    return 0;
}
