#include "image/dependencies.h"

#include <cstddef>
#include <optional>
#include <string>

#include "common/same_name.h"
#include "image/mapped_image.h"

namespace zq {
namespace {

constexpr int kMaxDepth = 8;
constexpr int kMaxVisited = 32;
constexpr std::uint32_t kModuleNotFound = 126;
constexpr std::uint32_t kProcedureNotFound = 127;
constexpr std::size_t kFolderRoom = 520;
constexpr std::size_t kNameRoom = 260;
constexpr std::uintptr_t kDllManifest = 2;  // ISOLATIONAWARE_MANIFEST_RESOURCE_ID

using PathText = JoinedText<kFolderRoom + 64>;

bool BeginsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameIgnoringCase(std::string_view(text.data(), prefix.size()), prefix);
}

// The names the system maps to its own DLLs.
bool IsApiSet(std::string_view name) { return BeginsWith(name, "api-ms-win-") || BeginsWith(name, "ext-ms-win-"); }

std::string_view FileName(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? path : std::string_view(path.data() + slash + 1, path.size() - slash - 1);
}

bool IsFile(System& system, const char* path) {
  const std::uint32_t attributes = system.GetFileAttributesA(path);
  return attributes != win::INVALID_FILE_ATTRIBUTES && (attributes & win::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The activation context of a DLL with a manifest, active for the scope:
// the loader looks in the assemblies it names for that DLL's imports.
class ActiveContext {
 public:
  ActiveContext(System& system, const char* path, std::string_view folder) : system_(system) {
    const JoinedText<kFolderRoom + 8> directory({folder, kNul});
    ActivationContextRequest request;
    request.dwFlags = win::ACTCTX_FLAG_RESOURCE_NAME_VALID | win::ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID;
    request.lpSource = path;
    request.lpAssemblyDirectory = directory.view().data();
    request.lpResourceName = kDllManifest;
    context_ = system.CreateActCtxA(&request);
    if (context_ == win::INVALID_HANDLE_VALUE) return;
    active_ = system.ActivateActCtx(context_, &cookie_);
  }
  ~ActiveContext() {
    if (context_ == win::INVALID_HANDLE_VALUE) return;
    if (active_) system_.DeactivateActCtx(0, cookie_);
    system_.ReleaseActCtx(context_);
  }
  ActiveContext(const ActiveContext&) = delete;
  ActiveContext& operator=(const ActiveContext&) = delete;

  // False when the system could not build it: the assemblies the manifest
  // names are not there.
  bool built() const { return context_ != win::INVALID_HANDLE_VALUE; }
  // Whether one of its assemblies holds the DLL `name`, and its file is in
  // the assembly's folder (where the system tells the folder). `file`
  // receives that file's path in the ANSI code page, or stays empty where it
  // is not known or the code page cannot hold it.
  bool Provides(std::string_view name, JoinedText<kFolderRoom + kNameRoom + 2>& file) const {
    if (!active_) return false;
    const JoinedText<kNameRoom + 1> text({name, kNul});
    std::uint32_t roster_index = 0;
    if (!system_.FindActCtxSectionStringA(0, win::ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, text.view().data(),
                                          &roster_index)) {
      return false;
    }
    char16_t path[kFolderRoom + kNameRoom + 2];
    if (!system_.QueryActCtxW(0, context_, roster_index, win::AssemblyDetailedInformationInActivationContext, path,
                              kFolderRoom)) {
      return true;  // the folder is not told: named by the assembly is all that is known
    }
    std::size_t length = std::char_traits<char16_t>::length(path);
    if (length > 0 && path[length - 1] != u'\\') path[length++] = u'\\';
    for (char c : name) path[length++] = static_cast<char16_t>(static_cast<unsigned char>(c));
    path[length] = u'\0';
    const std::uint32_t attributes = system_.GetFileAttributesW(path);
    if (attributes == win::INVALID_FILE_ATTRIBUTES || (attributes & win::FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    char ansi[kFolderRoom + kNameRoom + 2];
    bool used_default = false;
    const std::int32_t bytes = system_.WideCharToMultiByte(win::CP_ACP, win::WC_NO_BEST_FIT_CHARS, path,
                                                           static_cast<std::int32_t>(length), ansi, sizeof ansi - 1,
                                                           nullptr, &used_default);
    if (bytes > 0 && !used_default) file = JoinedText<kFolderRoom + kNameRoom + 2>({std::string_view(ansi, bytes), kNul});
    return true;
  }

 private:
  System& system_;
  Handle context_ = win::INVALID_HANDLE_VALUE;
  std::uintptr_t cookie_ = 0;
  bool active_ = false;
};

class Lookup {
 public:
  Lookup(System& system, std::string_view package_folder, std::string_view system_folder, MissingPieceLine& line)
      : system_(system), package_folder_(package_folder), system_folder_(system_folder), line_(line) {}

  // Walks the image at `path` (with its NUL), named chain_[0..depth].
  std::uint32_t Walk(const char* path, int depth) {
    const MappedImage image(system_, path);
    if (image.code() != 0) return 0;  // the load's own failure, reported as it is
    return WalkImage(image, path, depth);
  }

  // The same for an image mapped already.
  std::uint32_t WalkImage(const MappedImage& image, const char* path, int depth) {
    std::optional<ActiveContext> context;
    if (image.HasManifest()) {
      context.emplace(system_, path, package_folder_);
      if (!context->built()) {
        Chain(depth, std::string_view());
        line_.Append(": the side-by-side assemblies its manifest names are not there");
        return win::ERROR_SXS_CANT_GEN_ACTCTX;
      }
    }
    for (int dll = 0; dll < image.ImportedDllCount(); ++dll) {
      const std::string_view name = image.ImportedDll(dll);
      if (name.empty() || IsApiSet(name)) continue;
      const PathText beside({package_folder_, name, kNul});
      const PathText in_system({system_folder_, "\\", name, kNul});
      const bool local = IsFile(system_, beside.view().data());
      if (!local && !IsFile(system_, in_system.view().data())) {
        // From an assembly its manifest names: its exports, where its file
        // is known, must hold what is imported.
        JoinedText<kFolderRoom + kNameRoom + 2> assembly_file;
        if (context && context->Provides(name, assembly_file)) {
          if (assembly_file.view().empty()) continue;
          if (const std::uint32_t code = CheckFunctions(image, dll, assembly_file.view().data(), name, depth); code != 0) {
            return code;
          }
          continue;
        }
        Chain(depth, name);
        line_.Append(": not in ").Append(chain_[depth]).Append("'s folder, the system folder or the assemblies its ")
            .Append("manifest names");
        return kModuleNotFound;
      }
      const char* found = local ? beside.view().data() : in_system.view().data();
      if (const std::uint32_t code = CheckFunctions(image, dll, found, name, depth); code != 0) return code;
      if (local && depth + 1 < kMaxDepth && !Visited(name)) {
        chain_[depth + 1] = name;
        if (const std::uint32_t code = Walk(found, depth + 1); code != 0) return code;
      }
    }
    return 0;
  }

  std::string_view* chain() { return chain_; }

 private:
  std::uint32_t CheckFunctions(const MappedImage& image, int dll, const char* found, std::string_view name,
                               int depth) {
    const MappedImage exporter(system_, found);
    if (exporter.code() == win::ERROR_BAD_EXE_FORMAT) {
      // The loader would refuse it as the package itself: a 64-bit build,
      // or a file that is no DLL.
      Chain(depth, name);
      line_.Append(": ").Append(name).Append(" is not a 32-bit x86 DLL");
      return win::ERROR_BAD_EXE_FORMAT;
    }
    if (exporter.code() != 0) return 0;
    for (int i = 0; i < image.ImportedFunctionCount(dll); ++i) {
      const ImportedFunction function = image.ImportedFunctionAt(dll, i);
      const bool present = function.name.empty() ? exporter.ExportsOrdinal(function.ordinal)
                                                 : exporter.Exports(function.name);
      if (present) continue;
      Chain(depth, std::string_view());
      line_.Append(depth == 0 ? " needs " : ", which needs ");
      if (function.name.empty()) {
        line_.Append("ordinal ").Append(Decimal(function.ordinal).view());
      } else {
        line_.Append(function.name);
      }
      line_.Append(" of ").Append(name).Append(": ").Append(name).Append(" does not export it");
      return kProcedureNotFound;
    }
    return 0;
  }

  // "A needs B, which needs C" up to chain_[depth], then `last` when given.
  void Chain(int depth, std::string_view last) {
    line_ = MissingPieceLine({chain_[0]});
    for (int i = 1; i <= depth; ++i) line_.Append(i == 1 ? " needs " : ", which needs ").Append(chain_[i]);
    if (!last.empty()) line_.Append(depth == 0 ? " needs " : ", which needs ").Append(last);
  }

  // Whether `name` was walked already; kept as a copy, as the image that
  // named it is unmapped before the walk is over.
  bool Visited(std::string_view name) {
    for (int i = 0; i < visited_count_; ++i) {
      if (SameIgnoringCase(visited_[i].view(), name)) return true;
    }
    if (visited_count_ < kMaxVisited) visited_[visited_count_++] = JoinedText<kNameRoom>({name});
    return false;
  }

  System& system_;
  std::string_view package_folder_;
  std::string_view system_folder_;
  MissingPieceLine& line_;
  std::string_view chain_[kMaxDepth] = {};
  JoinedText<kNameRoom> visited_[kMaxVisited];
  int visited_count_ = 0;
};

}  // namespace

std::uint32_t FindMissingPiece(System& system, std::string_view package_path, const MappedImage& package,
                               MissingPieceLine& line) {
  if (package.code() != 0) return 0;
  char system_folder[kFolderRoom];
  const std::uint32_t length = system.GetSystemDirectoryA(system_folder, sizeof system_folder);
  if (length == 0 || length >= sizeof system_folder) return 0;
  const std::string_view name = FileName(package_path);
  const std::string_view folder(package_path.data(), package_path.size() - name.size());
  const PathText path({package_path, kNul});
  Lookup lookup(system, folder, std::string_view(system_folder, length), line);
  lookup.chain()[0] = name;
  return lookup.WalkImage(package, path.view().data(), 0);
}

std::uint32_t FindMissingPiece(System& system, std::string_view package_path, MissingPieceLine& line) {
  const PathText path({package_path, kNul});
  const MappedImage package(system, path.view().data());
  return FindMissingPiece(system, package_path, package, line);
}

}  // namespace zq
