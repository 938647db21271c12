// Seeded yield points for the stress tests: at each marked step (a hand-shake flag transition, a
// lock hand-over, a wait of the life cycle) a thread may give way, so that a stress run meets far
// more interleavings. Built only into test builds of the kernel (DURV_YIELD_POINTS); elsewhere a
// point is nothing, and the packages carry none.
#pragma once

#ifdef DURV_YIELD_POINTS

#include <cstdint>

namespace DURVPrivate {

// Switches the points on with seed (each thread draws from its own sequence derived from it and
// from the thread's rank in the order in which threads first reach a point) or, for seed 0, off.
// Points are off until then. A seed does not replay a run: ranks and the steps at which threads
// draw follow the scheduler. All three functions are thread-safe; a test seeds before it starts
// its threads.
void SeedYieldPoints(uint64_t seed);
// The seed the points run with; 0 while they are off.
uint64_t YieldPointSeed();
// A marked step: gives way now and then while the points are on.
void YieldPoint();

} // namespace DURVPrivate

#define DURV_YIELD_POINT() DURVPrivate::YieldPoint()

#else

#define DURV_YIELD_POINT() static_cast<void>(0)

#endif
