#include "registration/package_registrar.h"

#include "console/console_line.h"
#include "console/process_end.h"
#include "image/dependencies.h"
#include "system/owners.h"
#include "system/file_kind.h"

namespace zq {
namespace {

constexpr std::size_t kNameWidth = 20;
// The longest load phrase: "loading ", the root, the folder and a name.
using LoadPhrase = JoinedText<8 + PathField::kWidth + 25 + kNameWidth>;
using NamePhrase = JoinedText<32 + kNameWidth>;

// A package's own imports come from its folder and the system folder, never
// from the tool's folder, the current folder or PATH, where an unelevated
// user may put a DLL of the same name. An older loader refuses those flags;
// it then searches from the package's folder, and after the current folder
// and PATH, which the process start has already narrowed where it could.
Handle LoadPackage(Loader& loader, const char* path) {
  const Handle module = loader.LoadLibraryExA(
      path, nullptr, win::LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | win::LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module != nullptr || loader.GetLastError() != win::ERROR_INVALID_PARAMETER) return module;
  return loader.LoadLibraryExA(path, nullptr, win::LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The table's own copy of a package's name, which outlives the run, as the
// watchdog may read it: null for a name the table does not hold.
const std::string_view* TableName(std::string_view name) {
  for (const std::string_view& listed : kPackageNames) {
    if (listed == name) return &listed;
  }
  return nullptr;
}

// The file name of the module that holds a crash's address (its last path
// component), or an empty text when it cannot be told.
std::string_view ModuleName(Loader& loader, Handle module, char (&path)[PathField::kWidth]) {
  if (module == nullptr) return std::string_view();
  const std::uint32_t length = loader.GetModuleFileNameA(module, path, sizeof path);
  if (length == 0 || length >= sizeof path) return std::string_view();
  std::string_view name(path, length);
  const std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);  // (substr would bring in a throw)
  return name;
}

}  // namespace

Logical PackageRegistrar::Crashed(std::string_view name, bool registering, const CodeCrash& crash, Module& module) {
  // Nothing of the package's may run again: it stays loaded as it is, and
  // the process ends without calling its DllMain.
  (void)module.release();
  EndWithoutDllMain();
  char path[PathField::kWidth];
  const std::string_view holder = ModuleName(system_.get<Loader>(), crash.module, path);
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(crash.module);
  const Hexadecimal code(crash.code, 8);
  const Hexadecimal where(static_cast<std::uint32_t>(holder.empty() ? crash.address : crash.address - base),
                          holder.empty() ? 8 : 1);
  // Laid out as any error line: the action, then what became of it.
  const JoinedText<80 + PathField::kWidth> what({"the package's code crashed (exception ", code.view(), " at ",
                                                 holder, holder.empty() ? "" : "+", where.view(), ")"});
  ConsoleLine line(output_);
  line.AddText("Error while ")
      .AddText(NamePhrase({registering ? "registering " : "unregistering ", name}).view())
      .AddText(": ")
      .AddText(what.view());
  line.FinishLine();
  return kFalse;
}

void PackageRegistrar::NameTheMissingPiece(std::string_view path, std::uint32_t code) {
  // A piece that the package needs is missing or damaged, or the file is.
  if (code != win::ERROR_MOD_NOT_FOUND && code != win::ERROR_PROC_NOT_FOUND && code != win::ERROR_INVALID_ORDINAL &&
      code != win::ERROR_BAD_EXE_FORMAT) {
    return;
  }
  if (!IsFile(system_.get<Files>(), PackagePath.data())) return;
  MissingPieceLine missing;
  if (FindMissingPiece(system_, images_, path, missing) != 0 && !missing.view().empty()) {
    WriteMessage(output_, missing.view());
  }
}

Logical PackageRegistrar::RunPackagePasses() {
  const auto one = [this](int row, Logical register_flag) {
    return IsTrue(RegisterPackage(kPackageNames[row], register_flag));
  };
  for (int row = kPackageCount - 1; row >= 0; --row) {
    if (!one(row, kFalse)) return kFalse;
  }
  packages_not_loaded_ = 0;
  for (int row = 0; row < kPackageCount; ++row) {
    const int skipped_before = packages_not_loaded_;
    if (!one(row, kTrue)) return kFalse;
    if (packages_not_loaded_ != skipped_before) in_progress_.Skipped(row);
  }
  return kTrue;
}

Logical PackageRegistrar::RegisterPackage(std::string_view name, Logical register_flag) {
  const std::string_view root = install_root_.Trimmed();
  const std::size_t length = PackagePath.Assign({root, kPackageFolder, name, kNul});

  // A path that does not fit the field with its NUL would reach the loader
  // cut: it is reported as a load failure with its whole text, not loaded.
  if (length > PathField::kWidth) {
    ++packages_not_loaded_;
    errors_.ReportError(LoadPhrase({"loading ", root, kPackageFolder, name}).view(),
                        static_cast<std::int32_t>(win::ERROR_FILENAME_EXCED_RANGE));
    return kTrue;
  }

  // The package is in progress while its code runs (its load, its entry
  // point, its unload) and only then: never while a line is written, so
  // that an output that does not take a line is not taken for a package
  // that does not return.
  const std::string_view* const table_name = TableName(name);
  Loader& loader = system_.get<Loader>();
  Module module(loader);
  const bool registering = IsTrue(register_flag);
  std::uint32_t code = 0;
  CodeCrash crash;
  bool returned = true;
  {
    const PackageInProgress::Scope loading(in_progress_, table_name);
    returned = RunPackageCode(loader, true, &crash, [&] {
      module.reset(LoadPackage(loader, PackagePath.data()));
      // Read at once, so that the last-error code of the failed load survives.
      if (!module.is_valid()) code = loader.GetLastError();
    });
  }
  if (!returned) return Crashed(name, registering, crash, module);
  if (!module.is_valid()) {
    ++packages_not_loaded_;
    const std::string_view trimmed = PackagePath.Trimmed();
    const std::string_view path(trimmed.data(), trimmed.size() - 1);
    errors_.ReportError(LoadPhrase({"loading ", path}).view(), static_cast<std::int32_t>(code));
    NameTheMissingPiece(path, code);
    return kTrue;
  }

  // Unloaded after its line: its DllMain runs once more. False when it
  // crashed there.
  const auto unload = [&] {
    const PackageInProgress::Scope unloading(in_progress_, table_name);
    return RunPackageCode(loader, true, &crash, [&] { module.reset(); });
  };
  const EntryPoint register_entry = loader.GetProcAddress(module.get(), "DllRegisterServer");
  if (register_entry == nullptr) {
    errors_.ReportError(NamePhrase({"finding DllRegisterServer in ", name}).view());
    return unload() ? kFalse : Crashed(name, registering, crash, module);
  }
  const EntryPoint unregister_entry = loader.GetProcAddress(module.get(), "DllUnregisterServer");
  if (unregister_entry == nullptr) {
    errors_.ReportError(NamePhrase({"finding DllUnregisterServer in ", name}).view());
    return unload() ? kFalse : Crashed(name, registering, crash, module);
  }

  std::int32_t result = 0;
  {
    const PackageInProgress::Scope calling(in_progress_, table_name);
    returned = RunPackageCode(loader, false, &crash, [&] {
      result = loader.CallEntryPoint(registering ? register_entry : unregister_entry);
    });
  }
  if (!returned) return Crashed(name, registering, crash, module);
  if (result == 0) {
    WriteMessage(output_, NamePhrase({registering ? "Successfully registered " : "Successfully unregistered ", name})
                              .view());
  } else {
    errors_.ReportError(NamePhrase({registering ? "registering " : "unregistering ", name}).view(), result);
  }
  if (!unload()) return Crashed(name, registering, crash, module);
  return result == 0 ? kTrue : kFalse;
}

}  // namespace zq
