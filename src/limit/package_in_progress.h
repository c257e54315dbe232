// The package whose code runs now (its load, its entry point or its
// unload), for the watchdog's line at the unattended limit, the rows of the
// package table whose files the register pass skipped, and the rows the run
// has left unregistered, for the run's closing line and record. It is set
// and cleared on the working thread and read from whichever thread ends the
// run; it lives as long as the process, so that no end reads it gone.
#ifndef ZQRENEW_LIMIT_PACKAGE_IN_PROGRESS_H_
#define ZQRENEW_LIMIT_PACKAGE_IN_PROGRESS_H_

#include <atomic>
#include <string_view>

namespace zq {

class PackageInProgress {
 public:
  // The package's file name, or an empty text between packages.
  std::string_view name() const {
    const std::string_view* name = name_.load();
    return name != nullptr ? *name : std::string_view();
  }

  // The rows skipped, one bit each (row 0 the lowest).
  unsigned skipped() const { return skipped_.load(); }
  void Skipped(int row) { skipped_.fetch_or(1u << row); }

  // The rows left unregistered, one bit each: from the moment a package's
  // DllUnregisterServer is called, or a DllRegisterServer that does not
  // succeed (a call in progress counts), until its DllRegisterServer
  // succeeds, or its DllUnregisterServer answers that it failed.
  unsigned unregistered() const { return unregistered_.load(); }
  void Unregistered(int row) { unregistered_.fetch_or(1u << row); }
  void Registered(int row) { unregistered_.fetch_and(~(1u << row)); }

  // One package in progress, for the life of the scope. `name` has static
  // storage.
  class Scope {
   public:
    Scope(PackageInProgress& slot, const std::string_view* name) : slot_(slot) { slot_.name_.store(name); }
    ~Scope() { slot_.name_.store(nullptr); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    PackageInProgress& slot_;
  };

 private:
  std::atomic<const std::string_view*> name_{nullptr};
  std::atomic<unsigned> skipped_{0};
  std::atomic<unsigned> unregistered_{0};
};

}  // namespace zq

#endif  // ZQRENEW_LIMIT_PACKAGE_IN_PROGRESS_H_
