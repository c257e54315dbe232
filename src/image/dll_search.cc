#include "image/dll_search.h"

#include "common/same_name.h"
#include "system/owners.h"
#include "system/file_kind.h"
#include "system/same_name.h"

namespace zq {
namespace {

constexpr char kKnownDllsKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs";
// The known DLLs of every Windows from XP to 11, for a system that keeps no
// list of its own.
constexpr std::string_view kEveryWindowsKnows[] = {
    "advapi32.dll", "comdlg32.dll", "gdi32.dll",   "imagehlp.dll", "kernel32.dll", "ole32.dll",
    "oleaut32.dll", "rpcrt4.dll",   "shell32.dll", "user32.dll",   "wldap32.dll",
};
constexpr std::uint32_t kNameRoom = 260;

// The size test comes first, so the shortened view cannot reach past the end of `text`.
bool BeginsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameIgnoringCase(std::string_view(text.data(), prefix.size()), prefix);
}

bool IsApiSetName(std::string_view name) {
  return BeginsWith(name, "api-ms-win-") || BeginsWith(name, "ext-ms-win-");
}

}  // namespace

// Any dot counts as an extension: "ZqShared" becomes "ZqShared.dll", while "a.b" stays as it is.
// Known and imported names both pass through here, so they compare in one form.
DllName DllSearch::WithExtension(std::string_view name) {
  DllName named({name});
  if (name.find('.') == std::string_view::npos) named.Append(".dll");
  return named;
}

DllSearch::DllSearch(SystemParts<Registry, Loader, Files, Environment> system, std::string_view package_folder,
                     std::string_view system_folder)
    : loader_(system.get<Loader>()),
      files_(system.get<Files>()),
      environment_(system.get<Environment>()),
      package_folder_(package_folder),
      system_folder_(system_folder) {
  Registry& registry = system.get<Registry>();
  Handle opened = nullptr;
  const std::int32_t opening = registry.RegOpenKeyExA(win::HKEY_LOCAL_MACHINE, kKnownDllsKey, 0,
                                                      win::KEY_QUERY_VALUE, &opened);
  RegKey key(registry);
  key.adopt_if(opening == 0, opened);
  // A skipped value still advances `index`, or the loop would read it forever.
  for (std::uint32_t index = 0; key && known_count_ < kKnownRoom; ++index) {
    char value_name[kNameRoom];
    std::uint8_t data[kNameRoom];
    // The call overwrites both sizes with what it found, so they must be set anew for each value.
    std::uint32_t name_size = sizeof value_name, type = 0, data_size = sizeof data - 1;
    const std::int32_t status =
        registry.RegEnumValueA(key.get(), index, value_name, &name_size, &type, data, &data_size);
    if (status == static_cast<std::int32_t>(win::ERROR_MORE_DATA)) continue;  // no DLL's name is that long
    if (status != 0) break;  // the end of the list, or a key that cannot be read
    if (type != win::REG_SZ) continue;
    std::string_view dll(reinterpret_cast<const char*>(data), data_size);
    while (!dll.empty() && dll.back() == '\0') dll.remove_suffix(1);
    // Without the test, empty data would become the name ".dll".
    if (!dll.empty()) known_[known_count_++] = WithExtension(dll);
  }
  // Reached when the key did not open as well as when it held nothing usable.
  if (known_count_ == 0) {
    for (std::string_view dll : kEveryWindowsKnows) known_[known_count_++] = DllName({dll});
  }
}

bool DllSearch::IsKnown(std::string_view name) const {
  for (int i = 0; i < known_count_; ++i) {
    if (SameName(environment_, known_[i].view(), name)) return true;
  }
  return false;
}

// The qualified call is needed because this member hides the free function of the same name.
bool DllSearch::IsFile(const ImagePath& path) const {
  return zq::IsFile(files_, path.view().data());
}

// A DLL found nowhere is kept as an answer too, so null means only that there was no room.
const FoundDll* DllSearch::Find(std::string_view imported) {
  const DllName named = WithExtension(imported);
  if (const Answer* known = answers_.Find(
          [this, &named](const Answer& answer) { return SameName(environment_, answer.name.view(), named.view()); })) {
    return &known->found;
  }
  Answer* answer = answers_.Add(named);
  if (answer == nullptr) return nullptr;
  answer->found = Look(named.view());
  return &answer->found;
}

FoundDll DllSearch::Look(std::string_view name) const {
  const ImagePath in_system({system_folder_, "\\", name, kNul});
  const std::string_view in_system_path(in_system.view().data(), in_system.view().size() - 1);
  if (IsApiSetName(name)) {
    bool implemented = false;
    const JoinedText<kNameRoom + 1> contract({std::string_view(name.data(), name.rfind('.')), kNul});
    if (!loader_.IsApiSetImplemented(contract.view().data(), &implemented)) implemented = IsFile(in_system);
    return FoundDll{implemented ? FoundDll::Where::kApiSet : FoundDll::Where::kNowhere, ImagePath()};
  }
  // A DLL the process has loaded is one of the system's: the tool loads no
  // other before it looks. So only a name the system folder holds is asked
  // for among the loaded ones, which costs little on Windows and much under
  // Wine, where the question for a name not loaded searches the disk.
  const bool in_system_folder = IsFile(in_system);
  if (in_system_folder) {
    const JoinedText<kNameRoom + 1> name_text({name, kNul});
    if (const Handle loaded = loader_.GetModuleHandleA(name_text.view().data()); loaded != nullptr) {
      char file[2 * kNameRoom];
      const std::uint32_t length = loader_.GetModuleFileNameA(loaded, file, sizeof file);
      return FoundDll{FoundDll::Where::kSystem,
                      length > 0 && length < sizeof file ? ImagePath({std::string_view(file, length)}) : ImagePath()};
    }
    if (IsKnown(name)) return FoundDll{FoundDll::Where::kSystem, ImagePath({in_system_path})};
  }
  if (const ImagePath beside({package_folder_, name, kNul}); !package_folder_.empty() && IsFile(beside)) {
    return FoundDll{FoundDll::Where::kBeside,
                    ImagePath({std::string_view(beside.view().data(), beside.view().size() - 1)})};
  }
  if (in_system_folder) return FoundDll{FoundDll::Where::kSystem, ImagePath({in_system_path})};
  return FoundDll{};
}

}  // namespace zq
