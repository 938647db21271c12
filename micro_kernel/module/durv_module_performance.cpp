// Performance monitoring: the cycle counter and the period figures over a sliding window.
#include "durv_kernel_forwarders.h"
#include "durv_module.h"
#include "durv_property.h"

namespace {

// The largest (or smallest) of the first n periods of the window.
long Extreme(DURVArray<long>& periods, int n, bool largest) {
    long best = periods[0];
    for (int i = 1; i < n; ++i) {
        long const period = periods[i];
        if (largest ? period > best : period < best)
            best = period;
    }
    return best;
}

} // namespace

void DURVModule::PerformanceMonitoring() {
    // A module built without performance monitoring has no figures to keep.
    if (counterProperty == nullptr)
        return;
    long counter = 0;
    Get(*counterProperty, counter);
    DirectSet(*counterProperty, counter + 1);

    if (nbPeriodsProperty->PropertyChanged()) {
        long requested = 0;
        Get(*nbPeriodsProperty, requested);
        // A window needs at least one period: the average divides by its length.
        int const length = requested < 1 ? 1 : static_cast<int>(requested);
        if (length > periods.capacity)
            periods(length - 1);
        periods.count = length;
        for (int i = 0; i < length; ++i)
            periods[i] = -1;
        nbPeriodsProperty->AcknowledgePropertyChanged();
        perfCallCount = 0;
        periodCursor = 0;
        periodSum = 0;
    }

    if (perfCallCount == 0) {
        perfCallCount = 1;
        lastCallTime = DURV::CurrentTime(true, true);
        return;
    }

    int const window = periods.count;
    bool const filling = perfCallCount <= window;
    int const held = filling ? perfCallCount : window;
    long const overwritten = perfCallCount > 1 ? periods[periodCursor] : -1;
    long const now = DURV::CurrentTime(true, true);
    long const period = now - lastCallTime;
    lastCallTime = now;
    periods[periodCursor] = period;
    periodSum = filling ? periodSum + period : periodSum - overwritten + period;
    DirectSet(*averagePeriodProperty, static_cast<long>(periodSum / held));

    long maxPeriod = 0;
    Get(*maxPeriodProperty, maxPeriod);
    if (filling || overwritten == maxPeriod || period > maxPeriod)
        DirectSet(*maxPeriodProperty, Extreme(periods, held, true));
    long minPeriod = 0;
    Get(*minPeriodProperty, minPeriod);
    if (filling || overwritten == minPeriod || period < minPeriod)
        DirectSet(*minPeriodProperty, Extreme(periods, held, false));

    ++perfCallCount;
    if (++periodCursor >= window)
        periodCursor = 0;
}
