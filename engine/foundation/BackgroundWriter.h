// One background thread that runs an owner's writes in the order they are
// handed over, so the owner goes on computing while the kernel copies the
// bytes. The owner keeps its buffers: a job refers to a buffer the owner
// does not touch again until the job's ticket is done (WaitFor), and the
// number of jobs waiting or running is bounded, so the memory in flight is
// the owner's few buffers.
//
// A job returns 0 or the system error (errno) it met. The first error is
// kept for the owner (GetError), and the jobs handed over after it are not
// run: a write that follows a lost one never makes the files claim bytes
// that are not there. The owner reports the error from its next call that
// writes, flushes or closes.
//
// The thread starts with the first job and blocks every signal (the
// process's handlers run on the other threads). Stop, Cancel and the
// destructor join it; no thread outlives its writer. Where no thread can be
// started, jobs run at once in the caller.
#ifndef QEV_FOUNDATION_BACKGROUNDWRITER_H
#define QEV_FOUNDATION_BACKGROUNDWRITER_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class BackgroundWriter {
 public:
  using Job = std::function<int()>;

  // At most maxJobs jobs wait or run at once; Submit blocks beyond that.
  explicit BackgroundWriter(size_t maxJobs = 2);
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Hands a job over and returns its ticket (1, 2, ... in order). After an
  // error the job is dropped unrun (its ticket is done at once).
  uint64_t Submit(Job job);
  // Waits until the job of the ticket, and those before it, have ended.
  void WaitFor(uint64_t ticket);
  // Waits until every job handed over has ended.
  void Wait();
  // Drops the jobs not yet started and waits for the one running.
  void Cancel();
  // Waits for every job, then ends the thread; the next Submit starts one
  // again. The error stays until ClearError.
  void Stop();

  // The first job's error (errno), 0 while none failed.
  int GetError() const { return m_nError.load(std::memory_order_acquire); }
  void ClearError() { m_nError.store(0, std::memory_order_release); }
  // Tickets handed over so far; a ticket above it was never handed over.
  uint64_t GetSubmitted() const { return m_nSubmitted; }

 private:
  void Run();
  void RunJob(Job& job);
  void StartThread();

  const size_t m_nMaxJobs;
  std::mutex m_mutex;
  std::condition_variable m_cvWork;  // a job arrived, or the thread must end
  std::condition_variable m_cvDone;  // a job ended
  std::deque<Job> m_queue;
  uint64_t m_nSubmitted = 0;  // owner's side only
  uint64_t m_nDone = 0;       // under m_mutex
  bool m_bRunning = false;    // a job is running (under m_mutex)
  bool m_bStop = false;
  std::atomic<int> m_nError{0};
  std::thread m_thread;
};

#endif
