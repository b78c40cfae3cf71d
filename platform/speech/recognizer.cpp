#include "platform/speech/recognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/system/failure.h"

namespace speech {

namespace {

// PocketSphinx's latest error on this thread, to describe a failure with.
thread_local std::string lastError;

void keepError(void*, err_lvl_t level, const char* format, ...) {
    if (level < ERR_ERROR) return;
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    lastError = text;
    while (!lastError.empty() && (lastError.back() == '\n' || lastError.back() == ' ')) lastError.pop_back();
}

// The host's streams are ours: PocketSphinx must never print, so its log file
// goes (the configuration dump writes there directly) and its messages come to
// keepError instead.
void silencePocketSphinx() {
    static std::once_flag once;
    std::call_once(once, [] {
        err_set_logfp(nullptr);
        err_set_callback(keepError, nullptr);
    });
}

Failure failure(const char* what) {
    return Failure(lastError.empty() ? std::string(what) : std::string(what) + ": " + lastError, "speech", 2);
}

// A dictionary word as text: "read(2)" is the second pronunciation of "read";
// sentence marks, silence and noises ("<s>", "<sil>", "[NOISE]", "++UH++") are
// no words.
std::string spelling(const char* word) {
    std::string text = word;
    if (text.empty() || text[0] == '<' || text[0] == '[' || text.starts_with("++")) return {};
    if (text.back() == ')') {
        size_t open = text.rfind('(');
        if (open != std::string::npos && open > 0) text.erase(open);
    }
    return text;
}

}  // namespace

Recognizer::Recognizer(const Model& model) {
    silencePocketSphinx();
    lastError.clear();
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acoustic.c_str(), "-lm",
                                   model.language.c_str(), "-dict", model.dictionary.c_str(),
                                   // Segments come cut at pauses already; the decoder's own
                                   // silence removal would shift the word times.
                                   "-remove_silence", "no",
                                   // A sixth of the default number of active HMMs per frame:
                                   // on read speech about 15 % less time than 10000, for a
                                   // few words in a thousand more wrong; fewer cost words
                                   // quickly.
                                   "-maxhmmpf", "5000",
                                   // A narrower word-exit beam than the default 7e-29: fewer
                                   // short words inserted and a fifth less time on the
                                   // tuning recordings.
                                   "-wbeam", "1e-20", nullptr);
    if (!config) throw failure("couldn't configure the speech recogniser");
    decoder_ = ps_init(config);
    frameRate_ = cmd_ln_int32_r(config, "-frate");
    cmd_ln_free_r(config);
    if (!decoder_) throw failure("couldn't load the speech model");
}

Recognizer::~Recognizer() { ps_free(decoder_); }

std::vector<Run> Recognizer::recognize(std::span<const std::int16_t> samples, double offset) {
    lastError.clear();
    // A fresh stream numbers frames from the segment's start.
    if (ps_start_stream(decoder_) < 0 || ps_start_utt(decoder_) < 0 ||
        ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, TRUE) < 0 || ps_end_utt(decoder_) < 0)
        throw failure("speech recognition failed");
    std::vector<Run> runs;
    for (ps_seg_t* word = ps_seg_iter(decoder_); word; word = ps_seg_next(word)) {
        std::string text = spelling(ps_seg_word(word));
        if (text.empty()) continue;
        int first = 0, last = 0;  // inclusive frame numbers
        ps_seg_frames(word, &first, &last);
        runs.push_back({std::move(text), TimeRange{offset + double(first) / frameRate_,
                                                   offset + double(last + 1) / frameRate_}});
    }
    return runs;
}

}  // namespace speech
