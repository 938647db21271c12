// The decoder of each package file under the stand-in engine leaves the host's allocator as the
// host set it: a host that chose its own mapping threshold before it loaded the package keeps it
// through the decoder's lives. In a program of its own, as the threshold is the process's.
#include <cstdlib>
#include <gtest/gtest.h>
#include <malloc.h>

#include "csi2ipl_engine_images.h"
#include "csi2ipl_package_rig.h"
#include "generous_wait.h"

namespace {

// Blocks below this size come from the heap, as the host set it.
constexpr int kHostThreshold = 64 << 20;
// Larger than what the heap of this thread has free, so that the allocator grows it, or maps
// the block when the threshold is below its size.
constexpr size_t kBlock = 48 << 20;

// Where the probe keeps its block, so that the compiler cannot leave the allocation out.
void* volatile probed = nullptr;

// Whether a new block of kBlock bytes is mapped on its own.
bool BlockMapped() {
    struct mallinfo2 const before = mallinfo2();
    probed = std::malloc(kBlock);
    struct mallinfo2 const after = mallinfo2();
    std::free(probed);
    probed = nullptr;
    return after.hblks > before.hblks;
}

TEST(Csi2iplHostAllocator, LivesKeepTheMappingThresholdTheHostSet) {
    ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, kHostThreshold), 1);
    ASSERT_FALSE(BlockMapped());
    std::vector<uint8_t> const frame = SynthFrame(0x2C, 1920, 1080);
    for (char const* path : Packages()) {
        SCOPED_TRACE(path);
        Csi2iplPackageRig rig(path);
        ASSERT_TRUE(DecodesRaw12FromTheFirstFrame(rig)) << rig.loadError;
        ASSERT_TRUE(rig.ConnectGrabber(static_cast<uint32_t>(frame.size()), 2));
        long stamp = 0;
        for (int life = 0; life < 2; ++life) {
            rig.decoder->Start();
            ImageLog log;
            rig.AddReader(NeverSkippingReader, log.Sink());
            ASSERT_TRUE(rig.Push(frame, ++stamp));
            ASSERT_TRUE(Eventually([&] { return log.Saw(stamp); }));
            rig.readers.clear();
            rig.decoder->Shutdown();
        }
        EXPECT_FALSE(BlockMapped());
    }
}

} // namespace
