#include "platform/speech/shape.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace speech {

FrameShape frameShape(std::span<const std::int16_t> frame) {
    FrameShape shape{};
    const size_t n = frame.size();
    if (n <= shapeOrder) return shape;
    // Frames mostly come at one length: the window is made once for it.
    thread_local std::vector<double> window;
    if (window.size() != n) {
        window.resize(n);
        for (size_t i = 0; i < n; ++i) window[i] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1));
    }
    thread_local std::vector<double> windowed;
    windowed.resize(n);
    for (size_t i = 0; i < n; ++i) windowed[i] = frame[i] * window[i];
    std::array<double, shapeOrder + 1> correlation{};
    for (size_t lag = 0; lag <= shapeOrder; ++lag)
        for (size_t i = lag; i < n; ++i) correlation[lag] += windowed[i] * windowed[i - lag];
    if (correlation[0] <= 0) return shape;
    // A faint white floor keeps the predictor stable on pure tones.
    correlation[0] *= 1.0001;

    // Levinson-Durbin: predictor 1 + sum a[j] z^-j.
    std::array<double, shapeOrder + 1> a{1}, previous{};
    double error = correlation[0];
    for (size_t i = 1; i <= shapeOrder; ++i) {
        double sum = correlation[i];
        for (size_t j = 1; j < i; ++j) sum += a[j] * correlation[i - j];
        double reflection = -sum / error;
        previous = a;
        for (size_t j = 1; j < i; ++j) a[j] = previous[j] + reflection * previous[i - j];
        a[i] = reflection;
        error *= 1 - reflection * reflection;
        if (error <= 0) return shape;
    }
    // Cepstrum of the all-pole envelope 1 / A(z).
    std::array<double, shapeOrder + 1> cepstrum{};
    for (size_t m = 1; m <= shapeOrder; ++m) {
        double c = -a[m];
        for (size_t k = 1; k < m; ++k) c -= double(k) / double(m) * cepstrum[k] * a[m - k];
        cepstrum[m] = c;
        shape[m - 1] = std::int16_t(std::clamp(std::lround(c * shapeScale), -32767L, 32767L));
    }
    return shape;
}

}  // namespace speech
