// The package steps as the worker takes them: one package at a time,
// loaded, its entry points found and called, unloaded, through the loader.
#ifndef ZQRENEW_WORKER_LOADER_STEPS_H_
#define ZQRENEW_WORKER_LOADER_STEPS_H_

#include "system/loader.h"
#include "system/owners.h"
#include "worker/package_steps.h"

namespace zq {

// The search the process itself loads by name with: the system folder
// alone, never the tool's folder or the current folder, where an
// unelevated user may have put a DLL. Windows XP lacks
// SetDefaultDllDirectories; there an empty DLL directory takes the current
// folder out of the search. The tool and its worker set it alike.
void RestrictDllSearch(Loader& loader);

class LoaderSteps final : public PackageSteps {
 public:
  explicit LoaderSteps(Loader& loader) : loader_(loader), module_(loader) {}

  StepResult Load(const char* path) override;
  StepResult FindEntryPoints() override;
  StepResult Call(bool registering) override;
  StepResult Unload() override;

 private:
  Loader& loader_;
  Module module_;
  EntryPoint register_entry_ = nullptr;
  EntryPoint unregister_entry_ = nullptr;
};

}  // namespace zq

#endif  // ZQRENEW_WORKER_LOADER_STEPS_H_
