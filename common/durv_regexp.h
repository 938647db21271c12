// Regular expressions: a reference-counted PCRE pattern with the results of its last match.
#pragma once

#include "durv_string.h"

struct RegExpBody;

// One compiled pattern; copies share the compiled code and the match results, so an expression
// and all its copies belong to one thread at a time. Reentrant.
class DURVRegExp {
public:
    DURVRegExp();
    // Compiles pattern with the PCRE option bits; a null pattern is a failed compile.
    DURVRegExp(const char* pattern, int options);
    DURVRegExp(const DURVRegExp& other);
    DURVRegExp& operator=(const DURVRegExp& other);
    virtual ~DURVRegExp();

    // Option bits for the next SetPattern, seen by every copy sharing the body.
    void SetOptions(int options);
    // Compiles into a new body; copies that shared the old body keep it.
    void SetPattern(const char* pattern);

    // Matches the first length bytes of subject; on success keeps the captured texts. The
    // match nests at most as deep as the calling thread's stack allows: a match that would go
    // deeper fails, with a line on stderr, instead of overrunning the stack.
    bool exec(const char* subject, int length);
    // Studies the compiled pattern for faster matching (nothing without one); exec hands the
    // study data to every later match. A study error is kept as LastError().
    void study_pattern();

    bool Ok() const;
    const char* LastError() const;
    int ErrorOffset() const;
    // Texts of the last successful match: element 0 the whole match, element i group i (empty
    // for a group that did not take part).
    const DURVArray<DURVStackedString<40>>& Substrings() const;
    // Start offset of captured text i of the last successful match; -1 for a group that did not
    // take part and for an i outside the captured texts.
    int Position(int i) const;

private:
    void addref();
    void decref();
    void newbase();
    void compile_pattern(const char* pattern);

    RegExpBody* body;
};
