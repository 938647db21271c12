// Regular expressions over the PCRE library (no UTF-8 mode).
#include "durv_regexp.h"

#include <vector>

#include <pcre.h>

namespace {

// Offset-vector entries of a new body: room for the whole match and two groups.
constexpr int kOvectorStep = 10;
const char kNullPatternError[] = "no pattern given";

} // namespace

struct RegExpBody {
    int refs = 1;
    pcre* code = nullptr;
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
    std::vector<int>& attempt = body->attempt;
    attempt.resize(body->ovector.size());
    int result;
    for (;;) {
        result = pcre_exec(body->code, nullptr, subject, length, 0, 0, attempt.data(),
                           static_cast<int>(attempt.size()));
        if (result != 0)
            break;
        attempt.resize(attempt.size() + kOvectorStep);
    }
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

void DURVRegExp::compile_pattern(const char* pattern) {
    if (!pattern) {
        body->errorText = kNullPatternError;
        body->errorOffset = 0;
        return;
    }
    body->code =
        pcre_compile(pattern, body->options, &body->errorText, &body->errorOffset, nullptr);
}
