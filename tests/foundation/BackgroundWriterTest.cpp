// The writer thread runs its owner's jobs in order, never more at once than
// its bound, keeps the first error and drops what follows it.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/BackgroundWriter.h"

namespace {

TEST(BackgroundWriter, JobsRunInOrderWithinTheBoundAndTicketsWaitForTheirJob) {
  BackgroundWriter writer(2);
  std::mutex mutex;
  std::vector<int> ran;
  std::atomic<int> running{0}, most{0};
  std::vector<uint64_t> tickets;
  for (int i = 0; i < 50; ++i) {
    tickets.push_back(writer.Submit([&, i] {
      const int now = ++running;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      {
        std::lock_guard<std::mutex> lock(mutex);
        ran.push_back(i);
      }
      --running;
      return 0;
    }));
    if (i == 25) {
      writer.WaitFor(tickets[20]);
      std::lock_guard<std::mutex> lock(mutex);
      EXPECT_GE(ran.size(), 21u);
    }
  }
  EXPECT_EQ(tickets.front(), 1u);
  EXPECT_EQ(tickets.back(), 50u);
  writer.Wait();
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(i);
  EXPECT_EQ(ran, expected);
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(writer.GetError(), 0);
  // Stopped, it starts again with the next job.
  writer.Stop();
  bool again = false;
  writer.Submit([&] {
    again = true;
    return 0;
  });
  writer.Wait();
  EXPECT_TRUE(again);
}

TEST(BackgroundWriter, TheFirstErrorIsKeptAndTheJobsBehindItAreDropped) {
  BackgroundWriter writer(3);
  std::atomic<int> ran{0};
  writer.Submit([&] { return ++ran, 0; });
  writer.Submit([&] { return ++ran, ENOSPC; });
  for (int i = 0; i < 5; ++i) writer.Submit([&] { return ++ran, EIO; });
  writer.Wait();
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(writer.GetError(), ENOSPC);
  // A job that throws counts as a failed write.
  writer.ClearError();
  writer.Submit([]() -> int { throw 1; });
  writer.Wait();
  EXPECT_EQ(writer.GetError(), EIO);
  writer.ClearError();
  // Cancel drops what has not started; the destructor joins the thread.
  std::atomic<bool> release{false};
  writer.Submit([&] {
    while (!release) std::this_thread::yield();
    return ++ran, 0;
  });
  writer.Submit([&] { return ++ran, 0; });
  writer.Submit([&] { return ++ran, 0; });
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  writer.Cancel();
  opener.join();
  EXPECT_LE(ran.load(), 3);
  EXPECT_EQ(writer.GetError(), 0);
}

}  // namespace
