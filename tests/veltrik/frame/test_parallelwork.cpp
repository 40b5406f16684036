/*
 * Checks what callers of ParallelFor may rely on: full cover of the indices, the least length of a
 * range, staying on one thread when switched off or nested, and the passing on of exceptions.
 * RunCovered makes one call and notes in a Cover which indices, ranges and threads it used; the
 * tests read these notes once the call has returned. The on/off switch is shared by the whole
 * process, so tests that change it hold a ParallelWorkSwitch.
 */
#include "parallelwork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The ranges one call gives: every index covered once, each range at least `grain` long but the last.
struct Cover {
    std::vector<int> seen;
    std::vector<std::pair<size_t, size_t>> ranges;
    std::mutex m;
    std::set<std::thread::id> threads;
};

void RunCovered(size_t n, size_t grain, Cover& c)
{
    // Sized before the call, so the vector does not move while the ranges write to it.
    c.seen.assign(n, 0);
    Veltrik::ParallelFor(n, grain, [&](size_t begin, size_t end) {
        // No lock is needed here, as ranges do not overlap and each element belongs to one of
        // them. The shared list and set below do need the mutex.
        for (size_t i = begin; i < end; ++i)
            ++c.seen[i];
        std::lock_guard<std::mutex> lock(c.m);
        c.ranges.emplace_back(begin, end);
        c.threads.insert(std::this_thread::get_id());
    });
}

// Remembers the switch and puts it back in the destructor, which also runs when an ASSERT leaves
// the test early.
struct ParallelWorkSwitch {
    ParallelWorkSwitch() : was(Veltrik::ParallelWorkEnabled()) {}
    ~ParallelWorkSwitch() { Veltrik::ParallelWorkEnabled() = was; }
    bool was;
};

TEST(ParallelFor, CoversEveryIndexOnceInRangesOfAtLeastTheGrain)
{
    struct Case {
        size_t n, grain;
    };
    // The sizes lie around multiples of the grain, such as 7, 8 and 9 for grain 4. Size 0 must
    // give no range, and a grain of 0 counts as 1.
    for (const Case& k : {Case{0, 4}, Case{1, 4}, Case{7, 4}, Case{8, 4}, Case{9, 4}, Case{1000, 16},
                          Case{1001, 16}, Case{100000, 1}, Case{5, 0}}) {
        for (bool on : {true, false}) {
            ParallelWorkSwitch keep;
            Veltrik::ParallelWorkEnabled() = on;
            Cover c;
            RunCovered(k.n, k.grain, c);
            SCOPED_TRACE(testing::Message() << "n " << k.n << " grain " << k.grain << " on " << on);
            for (size_t i = 0; i < k.n; ++i)
                ASSERT_EQ(c.seen[i], 1) << i;
            EXPECT_EQ(c.ranges.empty(), k.n == 0);
            for (const auto& r : c.ranges) {
                EXPECT_LT(r.first, r.second);
                // A range that does not end at n is not the last one, so it must have the full
                // grain.
                if (r.second != k.n)
                    EXPECT_GE(r.second - r.first, std::max<size_t>(k.grain, 1));
            }
            if (!on)
                EXPECT_LE(c.ranges.size(), 1u);
        }
    }
}

TEST(ParallelFor, RunsOnTheCallerAloneWhenOffOrNested)
{
    ParallelWorkSwitch keep;
    const std::thread::id caller = std::this_thread::get_id();
    Veltrik::ParallelWorkEnabled() = false;
    Cover off;
    RunCovered(10000, 1, off);
    EXPECT_EQ(off.threads, std::set<std::thread::id>{caller});

    // Inside a range, a further ParallelFor runs on that range's thread.
    Veltrik::ParallelWorkEnabled() = true;
    // Atomic because the outer ranges may add to them from several threads at once.
    std::atomic<int> inner{0}, elsewhere{0};
    Veltrik::ParallelFor(64, 1, [&](size_t begin, size_t end) {
        const std::thread::id outer = std::this_thread::get_id();
        for (size_t i = begin; i < end; ++i)
            Veltrik::ParallelFor(100, 1, [&](size_t b, size_t e) {
                inner += static_cast<int>(e - b);
                if (std::this_thread::get_id() != outer)
                    ++elsewhere;
            });
    });
    // 64 outer indices times 100 inner ones.
    EXPECT_EQ(inner.load(), 6400);
    EXPECT_EQ(elsewhere.load(), 0);
}

TEST(ParallelFor, PassesTheFirstExceptionOnAfterEveryRangeEnded)
{
    std::atomic<size_t> done{0};
    EXPECT_THROW(Veltrik::ParallelFor(1000, 1,
                                      [&](size_t begin, size_t end) {
                                          // Counted before the throw, so the failing range is in
                                          // the sum as well. A total of 1000 then shows that no
                                          // other range was dropped.
                                          done += end - begin;
                                          // Just one range holds index 500, however the work is
                                          // split, so there is one throw.
                                          if (begin <= 500 && 500 < end)
                                              throw std::runtime_error("range with 500");
                                      }),
                 std::runtime_error);
    EXPECT_EQ(done.load(), 1000u);
    // The pool goes on working.
    Cover c;
    RunCovered(1000, 1, c);
    for (int s : c.seen)
        ASSERT_EQ(s, 1);
}

TEST(ParallelFor, CallersOnSeveralThreadsEachGetTheirWholeJob)
{
    std::vector<std::thread> callers;
    // Each caller counts in its own vector, so work given to the wrong job would leave a count
    // other than 20 after 20 rounds.
    std::vector<std::vector<int>> seen(4, std::vector<int>(20000, 0));
    for (size_t k = 0; k < seen.size(); ++k)
        callers.emplace_back([&seen, k] {
            for (int round = 0; round < 20; ++round)
                Veltrik::ParallelFor(seen[k].size(), 8, [&](size_t begin, size_t end) {
                    for (size_t i = begin; i < end; ++i)
                        ++seen[k][i];
                });
        });
    for (std::thread& t : callers)
        t.join();
    for (const auto& s : seen)
        for (int v : s)
            ASSERT_EQ(v, 20);
}

}  // namespace
