// DURVEventList: the event list of one wait, in place up to a small size and on the heap beyond.
#pragma once

#include <memory>

class DURVEvent;

namespace DURVPrivate {

// A wait list of `size` event pointers. Short lists live inside the object; longer ones are
// allocated, so a caller's event count never sizes a stack array. Reentrant.
class DURVEventList {
public:
    explicit DURVEventList(int size)
        : heap_(size > InlineCapacity ? new DURVEvent*[size] : nullptr),
          data_(heap_ ? heap_.get() : inline_) {}
    DURVEventList(const DURVEventList&) = delete;
    DURVEventList& operator=(const DURVEventList&) = delete;

    DURVEvent*& operator[](int i) { return data_[i]; }
    DURVEvent** Data() { return data_; }

private:
    static constexpr int InlineCapacity = 32;
    DURVEvent* inline_[InlineCapacity];
    std::unique_ptr<DURVEvent*[]> heap_;
    DURVEvent** data_;
};

} // namespace DURVPrivate
