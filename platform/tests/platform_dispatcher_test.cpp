/*
 * Checks the queue that MakeLocalDispatcher returns, with the test's own thread as the owning (UI)
 * thread. Work reaches it through Post, which queues, or RunAndWait, which blocks a worker until
 * the work has run; queued work runs when the owning thread calls Pump. Tasks push numbers into a
 * vector, so its final contents show both what ran and in which order.
 */
#include "platform/Dispatcher.h"
#include "platform/tests/DispatcherWaits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace plat;

TEST(LocalDispatcher, WorkFromAWorkerRunsOnTheOwningThreadWhenItPumps) {
    std::unique_ptr<Dispatcher> d = MakeLocalDispatcher();
    const std::thread::id ui = std::this_thread::get_id();
    std::atomic<bool> done{false};
    std::thread::id ranOn, postedOn;
    std::vector<int> order;
    std::string error;
    bool workerIsUi = true;
    std::thread worker([&] {
        workerIsUi = d->IsUiThread();
        d->RunAndWait([&] {
            ranOn = std::this_thread::get_id();
            order.push_back(1);
        });
        try {
            d->RunAndWait([] { throw std::runtime_error("failed on the UI thread"); });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        d->Post([&] { order.push_back(2); });
        d->Post([&] {
            postedOn = std::this_thread::get_id();
            order.push_back(3);
            done = true;
        });
    });
    // Pumping has to come before the join: the worker is blocked in RunAndWait until this thread
    // runs its work. The last posted task sets done, so the loop ends with everything recorded.
    while (!done) {
        d->Pump();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_FALSE(workerIsUi);
    EXPECT_TRUE(d->IsUiThread());
    EXPECT_EQ(ranOn, ui);
    EXPECT_EQ(postedOn, ui);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(error, "failed on the UI thread");
}

TEST(LocalDispatcher, PumpRunsOnlyWhatWasQueuedAndKeepsTheRestAfterAThrow) {
    std::unique_ptr<Dispatcher> d = MakeLocalDispatcher();
    std::vector<int> ran;
    d->Post([&] {
        ran.push_back(1);
        d->Post([&] { ran.push_back(4); });  // queued while pumping: next pump
    });
    d->Post([] { throw std::runtime_error("boom"); });
    d->Post([&] { ran.push_back(3); });
    // The throw ends this pump after 1 and uses up the throwing task. Still queued are 3 and,
    // behind it, 4, so the next pump completes 1, 3, 4.
    EXPECT_THROW(d->Pump(), std::runtime_error);
    EXPECT_EQ(ran, std::vector<int>{1});
    d->Pump();
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));

    // Inline on the owning thread; another thread's Pump does nothing.
    int inline_ = 0;
    d->RunAndWait([&] { ++inline_; });
    EXPECT_EQ(inline_, 1);
    d->Post([&] { ++inline_; });
    std::thread([&] { d->Pump(); }).join();
    EXPECT_EQ(inline_, 1);
    d->Pump();
    EXPECT_EQ(inline_, 2);
}

TEST(LocalDispatcher, ATaskThatPumpsRunsTheTasksQueuedBehindIt) {
    std::unique_ptr<Dispatcher> d = MakeLocalDispatcher();
    std::vector<int> ran;
    // The first task waits for the second (as a UI handler waiting for a
    // worker that waits for the UI thread would) by pumping.
    d->Post([&] {
        // ran holds one entry here, so the loop ends only if the inner Pump can reach the second
        // task while the outer one is still running.
        ran.push_back(1);
        while (ran.size() < 2) d->Pump();
        ran.push_back(3);
    });
    d->Post([&] { ran.push_back(2); });
    d->Pump();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(LocalDispatcher, WorkHandedOverEndsTheWaitAtOnce) {
    std::unique_ptr<Dispatcher> d = MakeLocalDispatcher();
    plattest::ExpectHandOffsWakeTheWait(*d);
}
