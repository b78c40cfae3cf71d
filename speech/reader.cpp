/*
 * Drains recognition results into one flat word list and reports progress on stderr along the way.
 */
#include "speech/reader.h"

#include <cmath>

#include "speech/lines.h"
#include "speech/words.h"

namespace Main {

std::vector<Word> readResults(speech::Results& results, double duration) {
    std::vector<Word> list;
    while (std::optional<speech::Result> result = results.next()) {
        if (!result->isFinal) continue;
        std::vector<Word> found = words(result->text);
        list.insert(list.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        if (duration > 0) {
            double fraction = result->range.end / duration;
            // An end of 10.2 s over a duration of 10 gives 1.02 and is capped at 1; NaN fails the
            // comparison, so it needs its own test.
            if (fraction > 1 || std::isnan(fraction)) fraction = 1;
            progress(fraction);
        }
    }
    return list;
}

}  // namespace Main
