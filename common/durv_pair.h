// Two-value records: DURVPair for hash-table entries, DURVCouple for results. Plain values:
// reentrant, like the table or caller that holds them.
#pragma once

#include <cstdint>

// Key and value of a hash-table entry, with the low 32 bits of the key's hash stored when the
// pair enters a table.
template <typename A, typename B> class DURVPair {
public:
    DURVPair() = default;
    DURVPair(const A& key, const B& value) : first(key), second(value) {}
    DURVPair(const DURVPair&) = default;
    DURVPair& operator=(const DURVPair&) = default;
    virtual ~DURVPair() = default;

    uint32_t hash = 0;
    A first{};
    B second{};
};

// Two values returned together, e.g. whether a thread started and its id.
template <typename A, typename B> class DURVCouple {
public:
    DURVCouple() = default;
    DURVCouple(const A& a, const B& b) : first(a), second(b) {}
    DURVCouple(const DURVCouple&) = default;
    DURVCouple& operator=(const DURVCouple&) = default;
    virtual ~DURVCouple() = default;

    A first{};
    B second{};
};
