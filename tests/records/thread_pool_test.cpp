// The process's pool: its workers are created once and serve every team after; a team is right
// with any number of helpers, nested teams included, and passes on a helper's exception.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "records/parallel.h"
#include "records/thread_pool.h"

using namespace velmorin;

namespace {

TEST(ThreadPool, WorkersAreCreatedOnceAndReused) {
    ThreadPool pool;
    std::mutex m;
    std::set<std::thread::id> seen;
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> left{64};
        pool.team(3, [&] {
            while (left.fetch_sub(1) > 0) {
                std::lock_guard<std::mutex> lock(m);
                seen.insert(std::this_thread::get_id());
            }
        });
        EXPECT_LE(left.load(), 0);
    }
    EXPECT_EQ(pool.workers(), 3);
    EXPECT_LE(seen.size(), 4u);  // the caller and at most the three workers, over all 50 teams
    pool.team(1, [] {});
    EXPECT_EQ(pool.workers(), 3);  // a smaller team creates nothing
}

TEST(ThreadPool, NestedTeamsFinishAndCountEveryTask) {
    // Teams inside teams, more of them than workers: each copy takes its tasks from its own
    // team's counter, so every task runs once whoever joins.
    std::vector<std::atomic<int>> hits(40 * 30);
    parallelFor(40, 4, [&](int outer) {
        parallelFor(30, 4, [&](int inner) { hits[static_cast<std::size_t>(outer * 30 + inner)].fetch_add(1); });
    });
    for (const auto& h : hits) EXPECT_EQ(h.load(), 1);
}

TEST(ThreadPool, AHelpersExceptionReachesTheCaller) {
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> thrown{false};
    ThreadPool pool;
    EXPECT_THROW(pool.team(2,
                           [&] {
                               if (std::this_thread::get_id() == caller) {
                                   // Wait for a helper to have thrown, or give up: one may never join.
                                   for (int i = 0; i < 2000 && !thrown.load(); ++i)
                                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                   if (!thrown.load()) throw std::runtime_error("no helper joined");
                                   return;
                               }
                               thrown.store(true);
                               throw std::runtime_error("helper");
                           }),
                 std::runtime_error);
    EXPECT_THROW(runTasks(std::vector<int>{0, 1, 2, 3, 4, 5}, 3,
                          [](int k) {
                              if (k == 4) throw std::out_of_range("task 4");
                          }),
                 std::out_of_range);
}

}  // namespace
