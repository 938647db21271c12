// Regular expressions over the PCRE library (no UTF-8 mode).
#include "durv_regexp.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <pthread.h>
#include <vector>

#include <pcre.h>

namespace {

// Offset-vector entries of a new body: room for the whole match and two groups.
constexpr int kOvectorStep = 10;
const char kNullPatternError[] = "no pattern given";

// Stack kept free below the deepest match step, for what the match calls and for the caller.
constexpr long kStackReserve = 64 * 1024;
// Stack bytes of one nested match step when the library cannot tell.
constexpr long kFallbackFrameBytes = 1024;

// Bytes of one nested step of pcre_exec, which recurses on the stack: the library reports it
// when called with a null pattern and a length of -999.
long MatchFrameBytes() {
    static const long bytes = [] {
        const int negated = pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
        return negated < 0 && negated != PCRE_ERROR_NULL ? -static_cast<long>(negated)
                                                         : kFallbackFrameBytes;
    }();
    return bytes;
}

// Lowest address of the calling thread's stack, 0 when unknown; asked once per thread (for the
// main thread the system reads the process's memory map).
uintptr_t StackBottom() {
    thread_local const uintptr_t bottom = [] {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0)
            return uintptr_t{0};
        void* low = nullptr;
        size_t size = 0;
        const int failed = pthread_attr_getstack(&attributes, &low, &size);
        pthread_attr_destroy(&attributes);
        return failed ? uintptr_t{0} : reinterpret_cast<uintptr_t>(low);
    }();
    return bottom;
}

// Stack bytes left to the calling thread below this function's frame; 0 when unknown.
long StackLeft() {
    // The frame address, not a local's: a sanitizer may keep locals off the stack.
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const uintptr_t bottom = StackBottom();
    return bottom != 0 && here > bottom ? static_cast<long>(here - bottom) : 0;
}

} // namespace

struct RegExpBody {
    int refs = 1;
    pcre* code = nullptr;
    pcre_extra* extraData = nullptr;
    int options = 0;
    const char* errorText = nullptr;
    int errorOffset = -1;
    // Offsets of the last successful match, and the vector a match attempt works in: PCRE
    // writes offsets while it tries, also when the attempt fails.
    std::vector<int> ovector = std::vector<int>(kOvectorStep);
    std::vector<int> attempt;
    DURVArray<DURVStackedString<40>> substrings;

    RegExpBody() = default;
    RegExpBody(const RegExpBody&) = delete;
    RegExpBody& operator=(const RegExpBody&) = delete;

    ~RegExpBody() {
        if (extraData)
            pcre_free_study(extraData);
        if (code)
            pcre_free(code);
    }
};

DURVRegExp::DURVRegExp() : body(new RegExpBody) {}

DURVRegExp::DURVRegExp(const char* pattern, int options) : body(new RegExpBody) {
    body->options = options;
    compile_pattern(pattern);
}

DURVRegExp::DURVRegExp(const DURVRegExp& other) : body(other.body) {
    addref();
}

DURVRegExp& DURVRegExp::operator=(const DURVRegExp& other) {
    RegExpBody* const shared = other.body;
    shared->refs++;
    decref();
    body = shared;
    return *this;
}

DURVRegExp::~DURVRegExp() {
    decref();
}

void DURVRegExp::SetOptions(int options) {
    body->options = options;
}

void DURVRegExp::SetPattern(const char* pattern) {
    newbase();
    compile_pattern(pattern);
}

bool DURVRegExp::exec(const char* subject, int length) {
    if (!body->code || !subject || length < 0)
        return false;
    // The match recurses on the calling thread's stack: its depth is bounded by the stack left,
    // so that a deep match fails instead of running off the end of the stack.
    pcre_extra extra{};
    if (body->extraData)
        extra = *body->extraData;
    const long stackLeft = StackLeft();
    const long limit = std::max(1L, (stackLeft - kStackReserve) / MatchFrameBytes());
    if (stackLeft > 0) {
        extra.flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION;
        extra.match_limit_recursion = static_cast<unsigned long>(limit);
    }
    std::vector<int>& attempt = body->attempt;
    attempt.resize(body->ovector.size());
    int result;
    for (;;) {
        result = pcre_exec(body->code, &extra, subject, length, 0, 0, attempt.data(),
                           static_cast<int>(attempt.size()));
        if (result != 0)
            break;
        attempt.resize(attempt.size() + kOvectorStep);
    }
    if (result == PCRE_ERROR_RECURSIONLIMIT)
        std::fprintf(stderr,
                     "DURVRegExp::exec: match of %d bytes given up after %ld nested steps, all "
                     "that the %ld bytes left on the thread's stack hold\n",
                     length, limit, stackLeft);
    if (result < 0)
        return false;
    body->ovector.swap(attempt);
    DURVArray<DURVStackedString<40>>& texts = body->substrings;
    if (texts.count < result) {
        texts = DURVArray<DURVStackedString<40>>();
        texts(result - 1);
    }
    texts.count = result;
    const std::vector<int>& ovector = body->ovector;
    for (int i = 0; i < result; i++) {
        const int start = ovector[2 * i];
        texts[i] = start < 0 ? DURVStackedString<40>()
                             : DURVStackedString<40>(ovector[2 * i + 1] - start, subject + start);
    }
    return true;
}

bool DURVRegExp::Ok() const {
    return body->code != nullptr;
}

const char* DURVRegExp::LastError() const {
    return body->errorText;
}

int DURVRegExp::ErrorOffset() const {
    return body->errorOffset;
}

const DURVArray<DURVStackedString<40>>& DURVRegExp::Substrings() const {
    return body->substrings;
}

int DURVRegExp::Position(int i) const {
    if (i < 0 || i >= body->substrings.count)
        return -1;
    return body->ovector[2 * i];
}

void DURVRegExp::addref() {
    body->refs++;
}

void DURVRegExp::decref() {
    if (--body->refs == 0)
        delete body;
    body = nullptr;
}

void DURVRegExp::newbase() {
    const int options = body->options;
    decref();
    body = new RegExpBody;
    body->options = options;
}

void DURVRegExp::study_pattern() {
    if (!body->code)
        return;
    if (body->extraData)
        pcre_free_study(body->extraData);
    body->extraData = pcre_study(body->code, 0, &body->errorText);
}

void DURVRegExp::compile_pattern(const char* pattern) {
    if (!pattern) {
        body->errorText = kNullPatternError;
        body->errorOffset = 0;
        return;
    }
    body->code =
        pcre_compile(pattern, body->options, &body->errorText, &body->errorOffset, nullptr);
}
