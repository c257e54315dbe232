// What /check's checks found: how many problems, and what a renewal
// started now would end with. The checks run in the order a renewal meets
// what they look at, so the first problem that ends a renewal gives its
// status.
#ifndef ZQRENEW_CHECK_FINDINGS_H_
#define ZQRENEW_CHECK_FINDINGS_H_

#include <cstdint>
#include <optional>

#include "common/outcome.h"

namespace zq {

class Findings {
 public:
  void Ending(std::uint32_t status) {
    ++problems_;
    if (!ending_) ending_ = status;
  }
  // The same, for an outcome that shares its status with another, told
  // apart by its reason (common/outcome.h).
  void EndingWith(Outcome outcome) {
    if (!ending_) outcome_ = outcome;
    Ending(ExitStatus(outcome));
  }
  // The package file of this row of the package table, which a renewal
  // would report and skip: 63, unless a later problem ends the renewal.
  void Skipped(int row) {
    ++problems_;
    skipped_ = true;
    skipped_rows_ |= 1u << row;
  }
  // A problem whose effect on the renewal's status cannot be known ahead.
  void Other() { ++problems_; }

  int problems() const { return problems_; }
  // The rows skipped, one bit each (row 0 the lowest).
  unsigned skipped_rows() const { return skipped_rows_; }
  // The outcome of the status, where it was given as one; kUnlisted else.
  Outcome outcome() const { return outcome_; }
  std::uint32_t Status() const {
    if (ending_) return *ending_;
    return skipped_ ? ExitStatus(Outcome::kPackagesSkipped) : ExitStatus(Outcome::kComplete);
  }

 private:
  int problems_ = 0;
  std::optional<std::uint32_t> ending_;
  Outcome outcome_ = Outcome::kUnlisted;
  bool skipped_ = false;
  unsigned skipped_rows_ = 0;
};

}  // namespace zq

#endif  // ZQRENEW_CHECK_FINDINGS_H_
