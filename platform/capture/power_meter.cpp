/*
 * Keeps the latest samples in a ring and computes their mean power in decibels on request.
 */
#include "platform/capture/power_meter.h"

#include <cmath>
#include <limits>

namespace capture {

PowerMeter::PowerMeter(size_t window) : ring_(window) {}

void PowerMeter::add(const float* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        ring_[next_] = samples[i];
        next_ = (next_ + 1) % ring_.size();
    }
    filled_ = std::min(ring_.size(), filled_ + count);
}

float PowerMeter::averagePower() const {
    // Summed afresh each time: a running sum would drift over hours.
    double sum = 0;
    // Until the ring is full, only its first filled_ entries hold samples. A constant 0.5 gives
    // 0.25, about -6 dB.
    for (size_t i = 0; i < filled_; ++i) sum += double(ring_[i]) * ring_[i];
    if (sum <= 0) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(10 * std::log10(sum / double(filled_)));
}

}  // namespace capture
