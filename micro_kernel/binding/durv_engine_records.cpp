// Two small records of the SDK's public interface: a symbol record and an indexed timestamp.
#include "durv_engine_records.h"

DURVSymRec::~DURVSymRec() {
    delete[] name;
}

int DURVTimestampIndexed::CompareDURVTimestampIndexed(void const* a, void const* b) {
    int64_t const first = static_cast<DURVTimestampIndexed const*>(a)->timestamp;
    int64_t const second = static_cast<DURVTimestampIndexed const*>(b)->timestamp;
    return first < second ? -1 : first > second ? 1 : 0;
}
