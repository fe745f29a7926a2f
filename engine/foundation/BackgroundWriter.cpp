/*
 * Runs jobs one at a time on a worker thread and lets the owner wait for them by ticket. Submit
 * numbers and queues a job, Run takes it from the front and raises m_nDone, and WaitFor waits for
 * that count to reach the ticket. Submit, Cancel and Stop belong to a single owner thread, because
 * m_nSubmitted and m_thread are used without the lock.
 */
#include "foundation/BackgroundWriter.h"

#include <cerrno>
#include <system_error>

#include "foundation/Revisor.h"
#include "foundation/SigHandler.h"

QEV_REVISION(BackgroundWriter);

// A bound of 0 would make Submit wait forever.
BackgroundWriter::BackgroundWriter(size_t maxJobs) : m_nMaxJobs(maxJobs ? maxJobs : 1) {}

BackgroundWriter::~BackgroundWriter() { Stop(); }

void BackgroundWriter::RunJob(Job& job) {
  int err;
  try {
    err = job();
  } catch (...) {
    err = EIO;
  }
  if (err != 0) {
    int none = 0;
    // Only a value of 0 is replaced, so a later failure cannot hide the first.
    m_nError.compare_exchange_strong(none, err, std::memory_order_acq_rel);
  }
}

void BackgroundWriter::StartThread() {
  try {
    m_thread = ThreadWithoutSignals([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to be had: the jobs run in the caller.
  }
}

uint64_t BackgroundWriter::Submit(Job job) {
  const uint64_t ticket = ++m_nSubmitted;
  if (!m_thread.joinable()) StartThread();
  if (!m_thread.joinable()) {
    if (GetError() == 0) RunJob(job);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nDone = ticket;
    return ticket;
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cvDone.wait(lock, [this] { return m_queue.size() + (m_bRunning ? 1 : 0) < m_nMaxJobs; });
  m_queue.push_back(std::move(job));
  lock.unlock();
  m_cvWork.notify_one();
  return ticket;
}

void BackgroundWriter::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_cvWork.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
    // An empty queue here means a stop was asked for; jobs still queued run first.
    if (m_queue.empty()) return;
    Job job = std::move(m_queue.front());
    m_queue.pop_front();
    m_bRunning = true;
    lock.unlock();
    // After an error the jobs are dropped: what follows a lost write must
    // not reach the file.
    if (GetError() == 0) RunJob(job);
    // Whatever the job captured is released before its ticket counts as done.
    job = nullptr;
    lock.lock();
    m_bRunning = false;
    ++m_nDone;
    m_cvDone.notify_all();
  }
}

void BackgroundWriter::WaitFor(uint64_t ticket) {
  if (ticket > m_nSubmitted) ticket = m_nSubmitted;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cvDone.wait(lock, [&] { return m_nDone >= ticket; });
}

void BackgroundWriter::Wait() { WaitFor(m_nSubmitted); }

void BackgroundWriter::Cancel() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The running job has already left the queue and adds its own 1 in Run.
    m_nDone += m_queue.size();
    m_queue.clear();
  }
  m_cvDone.notify_all();
  Wait();
}

void BackgroundWriter::Stop() {
  if (!m_thread.joinable()) return;
  Wait();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  m_cvWork.notify_one();
  m_thread.join();
  m_bStop = false;
}
