// File locking: exclusion between lockers, threads and processes, shared copies, folders.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "durv_child_process.h"
#include "durv_file.h"
#include "durv_file_lock.h"

namespace {

// Fixture giving each test a fresh temporary folder that holds one file, "locked", with one byte
// in it, so that lockers have an existing target.
class FileLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        path = folder.Path() + "/locked";
        // The file must exist before any locker is built, because a locker on a missing path does
        // not lock, as MissingAndDefault shows.
        std::ofstream(path) << "x";
    }

    durv_test::TemporaryFolder folder;
    std::string path;
};

} // namespace

TEST_F(FileLockTest, MissingAndDefault) {
    const std::string missing = folder.Path() + "/missing";
    // A locker on a path that does not exist keeps the path but holds nothing. Its TryUnlock still
    // reports true, whereas a default locker with no path reports false for both calls.
    DURVFileLocker locker(missing.c_str(), true);
    EXPECT_FALSE(locker);
    EXPECT_FALSE(locker.TryLock());
    EXPECT_EQ(std::string(locker.GetPath().data), missing);
    EXPECT_TRUE(locker.TryUnlock());

    DURVFileLocker none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.GetPath().length, 0);
    EXPECT_FALSE(none.TryLock());
    EXPECT_FALSE(none.TryUnlock());
}

TEST_F(FileLockTest, SecondLockerIsExcluded) {
    // The same sequence runs on a regular file and then on the folder itself.
    for (const std::string& target : {path, folder.Path()}) {
        SCOPED_TRACE(target);
        DURVFileLocker first(target.c_str(), true);
        ASSERT_TRUE(first);
        EXPECT_TRUE(first.TryLock());
        // This is built from a DURVFile rather than from text, and it still meets the lock held by
        // first.
        DURVFileLocker second(DURVFile(target.c_str()), true);
        EXPECT_FALSE(second);
        EXPECT_FALSE(second.TryLock());
        EXPECT_TRUE(first.TryUnlock());
        EXPECT_FALSE(first);
        // Unlocking a locker that no longer holds the lock still succeeds.
        EXPECT_TRUE(first.TryUnlock());
        EXPECT_TRUE(second.TryLock());
        // Once second holds the lock, first is refused again.
        EXPECT_FALSE(first.TryLock());
    }
    // A folder is locked through itself: nothing is created in it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(FileLockTest, CopiesShareOneLock) {
    // It is allocated on the heap so that it can be destroyed while its copies are still alive.
    auto* original = new DURVFileLocker(path.c_str(), true);
    ASSERT_TRUE(*original);
    DURVFileLocker copy(*original);
    DURVFileLocker assigned;
    assigned = copy;
    DURVFileLocker const& alias = assigned;
    // Self-assignment through a const reference must keep the shared lock held.
    assigned = alias;
    EXPECT_TRUE(assigned);
    delete original;
    DURVFileLocker other(path.c_str(), false);
    EXPECT_FALSE(other.TryLock()) << "two copies remain";
    EXPECT_TRUE(assigned.TryUnlock());
    EXPECT_FALSE(copy) << "unlocked through another copy";
    EXPECT_TRUE(copy.TryLock());
    assigned = other; // drops one copy, the lock stays with the last one
    EXPECT_FALSE(other.TryLock());
    copy = DURVFileLocker();
    EXPECT_TRUE(other.TryLock()) << "the last copy released the lock";
    EXPECT_TRUE(assigned);
}

TEST_F(FileLockTest, ExcludesOtherProcesses) {
    DURVFileLocker held(path.c_str(), true);
    ASSERT_TRUE(held);
    // The child builds its own locker and exits with 1 only if it got the lock. _exit skips the
    // parent's atexit handlers and stdio flushing in the forked copy.
    const auto childLocks = [this] {
        const pid_t child = fork();
        if (child == 0) {
            DURVFileLocker locker(path.c_str(), true);
            _exit(locker ? 1 : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child killed by a signal or failing to exit normally also counts as not locking.
        return WIFEXITED(status) && WEXITSTATUS(status) == 1;
    };
    EXPECT_FALSE(childLocks());
    // Releasing here is what lets the second child succeed.
    held.TryUnlock();
    EXPECT_TRUE(childLocks());
}

TEST_F(FileLockTest, FifoDoesNotBlock) {
    const std::string fifo = folder.Path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // With false the constructor does not take the lock, as the later TryLock calls in these tests
    // show.
    DURVFileLocker locker(fifo.c_str(), false);
    locker.TryLock(); // returns at once, whatever the result
    locker.TryUnlock();
}

// Lockers on one file in several threads: at most one holds the lock at any time.
TEST_F(FileLockTest, ThreadsStress) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    // holders counts the threads inside the locked section. If fetch_add returns a value other
    // than zero, another thread was already inside.
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Each thread uses its own locker on the same path, so exclusion must hold between
            // lockers within one process, not only between processes.
            DURVFileLocker locker(path.c_str(), false);
            for (int i = 0; i < kRounds; ++i) {
                // Failed attempts are skipped, so taken can be anywhere from 1 to 4 × 500 = 2000.
                if (!locker.TryLock())
                    continue;
                if (holders.fetch_add(1) != 0)
                    ++overlaps;
                ++taken;
                holders.fetch_sub(1);
                locker.TryUnlock();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(taken.load(), 0);
}
