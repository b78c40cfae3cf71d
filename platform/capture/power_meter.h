#pragma once

#include <cstddef>
#include <vector>

namespace capture {

// Average power of the most recent samples, like a recorder's level meter.
class PowerMeter {
public:
    explicit PowerMeter(size_t window);
    void add(const float* samples, size_t count);
    // 10·log10 of the mean square of the last `window` samples, in dB relative
    // to full scale (a full-scale square wave reads 0); -infinity for silence
    // or before any sample.
    float averagePower() const;

private:
    std::vector<float> ring_;
    size_t next_ = 0;
    size_t filled_ = 0;
};

}  // namespace capture
