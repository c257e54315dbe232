// A call made when a scope ends, however it ends, in the manner of WIL's
// scope_exit: for the second of a pair of calls that must stay a pair (hold
// and release, activate and deactivate) where no owner of an object fits.
#ifndef ZQRENEW_COMMON_SCOPE_EXIT_H_
#define ZQRENEW_COMMON_SCOPE_EXIT_H_

#include <utility>

namespace zq {

template <typename Call>
class ScopeExit {
 public:
  explicit ScopeExit(Call call) : call_(std::move(call)) {}
  ~ScopeExit() {
    if (armed_) call_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  // The call is not made after all.
  void release() { armed_ = false; }

 private:
  Call call_;
  bool armed_ = true;
};

}  // namespace zq

#endif  // ZQRENEW_COMMON_SCOPE_EXIT_H_
