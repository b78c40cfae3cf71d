/*
 * Estimates word times inside timed runs, which carry one range for all their text.
 */
#include "speech/words.h"

#include "platform/system/words.h"

namespace Main {

std::vector<Word> words(const std::vector<speech::Run>& text) {
    std::vector<Word> result;
    for (const speech::Run& run : text) {
        if (!run.range) continue;
        std::vector<ByteRange> tokens = wordRanges(run.text);
        if (tokens.empty()) continue;
        double start = run.range->start;
        // A run from 2 to 5 s with three words gives a step of 1, so they start at 2, 3 and 4. The
        // empty check above keeps the divisor from being 0.
        double step = (run.range->end - start) / double(tokens.size());
        for (size_t i = 0; i < tokens.size(); ++i) {
            double wordStart = double(i) * step + start;
            result.push_back({run.text.substr(tokens[i].start, tokens[i].end - tokens[i].start), wordStart,
                              wordStart + step});
        }
    }
    return result;
}

}  // namespace Main
