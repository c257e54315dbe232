#include "registration/package_registrar.h"

#include "console/console_line.h"
#include "image/dependencies.h"
#include "system/file_kind.h"

namespace zq {
namespace {

constexpr std::size_t kNameWidth = 20;
// The longest load phrase: "loading ", the root, the folder and a name.
using LoadPhrase = JoinedText<8 + PathField::kWidth + 25 + kNameWidth>;
using NamePhrase = JoinedText<32 + kNameWidth>;

// The table's own copy of a package's name, which outlives the run, as the
// watchdog may read it: null for a name the table does not hold.
const std::string_view* TableName(std::string_view name) {
  for (const std::string_view& listed : kPackageNames) {
    if (listed == name) return &listed;
  }
  return nullptr;
}

}  // namespace

Logical PackageRegistrar::Broken(std::string_view name, bool registering, const StepResult& step) {
  if (step.kind == StepResult::kNoWorker) {
    errors_.ReportError("starting the packages' process", static_cast<std::int32_t>(step.code));
    return kFalse;
  }
  const std::string_view holder = step.module_name();
  const Hexadecimal code(step.code, 8);
  const Hexadecimal where(holder.empty() ? step.address : step.offset, holder.empty() ? 8 : 1);
  // An exit status that reads as a system status (0xC0000409) in
  // hexadecimal, as the exceptions are; a program's own in decimal.
  const Decimal status(step.code);
  const std::string_view ended = step.code >= 0x80000000u ? code.view() : status.view();
  JoinedText<80 + kCrashModuleRoom> what;
  switch (step.kind) {
    case StepResult::kCrashed:
      what.Append("the package's code crashed (exception ").Append(code.view());
      if (step.address != 0 || !holder.empty()) {
        what.Append(" at ").Append(holder).Append(holder.empty() ? "" : "+").Append(where.view());
      }
      what.Append(")");
      break;
    case StepResult::kEnded:
      what.Append("the package's code ended its process with status ").Append(ended);
      break;
    default:
      what.Append("the package's process gave an answer the tool cannot read");
      break;
  }
  // Laid out as any error line: the action, then what became of it.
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
  if (!IsTrue(RunUnregisterPass())) return kFalse;
  return RunRegisterPass(false);
}

Logical PackageRegistrar::RunUnregisterPass() {
  packages_not_loaded_ = 0;
  for (int row = kPackageCount - 1; row >= 0; --row) {
    if (!IsTrue(RegisterPackage(kPackageNames[row], kFalse))) return kFalse;
  }
  return kTrue;
}

Logical PackageRegistrar::RunRegisterPass(bool each_package) {
  packages_not_loaded_ = 0;
  // The way back finds the packages as it finds them: each counts as
  // unregistered until its registration succeeds, whatever stops it (a
  // file that does not load, an entry point not found).
  if (each_package) {
    for (int row = 0; row < kPackageCount; ++row) in_progress_.Unregistered(row);
  }
  Logical all = kTrue;
  for (int row = 0; row < kPackageCount; ++row) {
    const int skipped_before = packages_not_loaded_;
    if (!IsTrue(RegisterPackage(kPackageNames[row], kTrue))) {
      all = kFalse;
      if (!each_package) return kFalse;
    }
    if (packages_not_loaded_ != skipped_before) in_progress_.Skipped(row);
  }
  return all;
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
  // points' lookup, which may load a DLL an export is forwarded to, its
  // entry point, its unload) and only then: never while a line is written,
  // so that an output that does not take a line is not taken for a package
  // that does not return.
  const std::string_view* const table_name = TableName(name);
  const bool registering = IsTrue(register_flag);
  const auto step = [&](auto&& take) {
    const PackageInProgress::Scope running(in_progress_, table_name);
    return take();
  };
  StepResult done = step([&] { return steps_.Load(PackagePath.data()); });
  if (done.kind == StepResult::kFailed) {
    ++packages_not_loaded_;
    const std::string_view trimmed = PackagePath.Trimmed();
    const std::string_view path(trimmed.data(), trimmed.size() - 1);
    errors_.ReportError(LoadPhrase({"loading ", path}).view(), static_cast<std::int32_t>(done.code));
    NameTheMissingPiece(path, done.code);
    return kTrue;
  }
  if (!done.done()) return Broken(name, registering, done);

  // Unloaded after its line: its DllMain runs once more.
  const auto unload = [&](Logical outcome) {
    const StepResult unloaded = step([&] { return steps_.Unload(); });
    return unloaded.done() ? outcome : Broken(name, registering, unloaded);
  };
  done = step([&] { return steps_.FindEntryPoints(); });
  if (done.kind == StepResult::kFailed) {
    const std::string_view finding =
        done.value == 1 ? "finding DllRegisterServer in " : "finding DllUnregisterServer in ";
    errors_.ReportError(NamePhrase({finding, name}).view(), static_cast<std::int32_t>(done.code));
    return unload(kFalse);
  }
  if (!done.done()) return Broken(name, registering, done);

  // Unregistered from its call on, until a registration succeeds; a
  // package whose unregistration says it failed is left as it was.
  const int row = table_name != nullptr ? static_cast<int>(table_name - kPackageNames) : -1;
  if (row >= 0) in_progress_.Unregistered(row);
  done = step([&] { return steps_.Call(registering); });
  if (!done.done()) return Broken(name, registering, done);
  const std::int32_t result = done.value;
  if (row >= 0 && registering == (result == 0)) in_progress_.Registered(row);
  if (result == 0) {
    WriteMessage(output_, NamePhrase({registering ? "Successfully registered " : "Successfully unregistered ", name})
                              .view());
  } else {
    errors_.ReportError(NamePhrase({registering ? "registering " : "unregistering ", name}).view(), result);
  }
  return unload(result == 0 ? kTrue : kFalse);
}

}  // namespace zq
