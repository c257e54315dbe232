// Threads of a test that run one at a time, each until it hands the turn to
// another at a call the test names (CallLog::on_call): an interleaving of
// the tool's threads is then forced, not hoped for, and the fake, used by
// one thread at a time, needs no lock of its own.
//
// Only where the standard library has threads: MinGW's win32 thread model,
// which the Win32 build of the unit tests uses, has no std::thread.
#ifndef ZQRENEW_TESTS_SUPPORT_TURNS_H_
#define ZQRENEW_TESTS_SUPPORT_TURNS_H_

#ifdef ZQ_TEST_THREADS

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zq::testing_support {

class Turns {
 public:
  explicit Turns(int first) : turn_(first) {}

  // Gives the turn to `next`.
  void Give(int next) {
    const std::lock_guard<std::mutex> lock(mutex_);
    turn_ = next;
    changed_.notify_all();
  }

  // Waits until the turn is `me`'s. A turn that never comes back is the
  // test's own fault: the tests end there rather than hang.
  void Await(int me) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return turn_ == me; })) {
      std::fprintf(stderr, "the turn of thread %d never came\n", me);
      std::abort();
    }
  }

  // The caller, `me`, gives the turn to `next` and waits until it is given
  // back.
  void Hand(int me, int next) {
    Give(next);
    Await(me);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int turn_;
};

}  // namespace zq::testing_support

#endif  // ZQ_TEST_THREADS

#endif  // ZQRENEW_TESTS_SUPPORT_TURNS_H_
