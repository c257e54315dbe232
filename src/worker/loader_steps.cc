#include "worker/loader_steps.h"

namespace zq {

void RestrictDllSearch(Loader& loader) {
  if (!loader.SetDefaultDllDirectories(win::LOAD_LIBRARY_SEARCH_SYSTEM32)) loader.SetDllDirectoryA("");
}

// A package's own imports come from its folder and the system folder, never
// from the tool's folder, the current folder or PATH, where an unelevated
// user may put a DLL of the same name. An older loader refuses those flags;
// it then searches from the package's folder, and after the current folder
// and PATH, which the process start has already narrowed where it could.
StepResult LoaderSteps::Load(const char* path) {
  register_entry_ = unregister_entry_ = nullptr;
  module_.reset(loader_.LoadLibraryExA(
      path, nullptr, win::LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | win::LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!module_.is_valid() && loader_.GetLastError() == win::ERROR_INVALID_PARAMETER) {
    module_.reset(loader_.LoadLibraryExA(path, nullptr, win::LOAD_WITH_ALTERED_SEARCH_PATH));
  }
  // Read at once, so that the last-error code of the failed load survives.
  return module_.is_valid() ? StepResult() : StepOf(StepResult::kFailed, loader_.GetLastError());
}

StepResult LoaderSteps::FindEntryPoints() {
  if (!module_.is_valid()) return StepOf(StepResult::kFailed, win::ERROR_INVALID_HANDLE);
  register_entry_ = loader_.GetProcAddress(module_.get(), "DllRegisterServer");
  if (register_entry_ == nullptr) return StepOf(StepResult::kFailed, loader_.GetLastError(), 1);
  unregister_entry_ = loader_.GetProcAddress(module_.get(), "DllUnregisterServer");
  if (unregister_entry_ == nullptr) return StepOf(StepResult::kFailed, loader_.GetLastError(), 2);
  return StepResult();
}

StepResult LoaderSteps::Call(bool registering) {
  const EntryPoint entry = registering ? register_entry_ : unregister_entry_;
  if (entry == nullptr) return StepOf(StepResult::kFailed, win::ERROR_PROC_NOT_FOUND);
  StepResult result;
  result.value = loader_.CallEntryPoint(entry);
  return result;
}

StepResult LoaderSteps::Unload() {
  register_entry_ = unregister_entry_ = nullptr;
  module_.reset();
  return StepResult();
}

}  // namespace zq
