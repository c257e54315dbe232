// GoogleTest's hook for a platform's own definitions, for MinGW-w64's
// default (win32) thread model, which has no std::mutex or
// std::condition_variable: GoogleTest's Notification, which needs them, is
// given here on a Win32 event instead (notification.cc). Only the Win32 unit
// tests' build of GoogleTest puts this folder first on its include path.
#ifndef ZQRENEW_GTEST_MINGW_CUSTOM_GTEST_PORT_H_
#define ZQRENEW_GTEST_MINGW_CUSTOM_GTEST_PORT_H_

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification();
  ~Notification();
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify();
  void WaitForNotification();

 private:
  void* event_;  // HANDLE, kept out of this header with <windows.h>
};

}  // namespace internal
}  // namespace testing

#endif  // ZQRENEW_GTEST_MINGW_CUSTOM_GTEST_PORT_H_
