#include "image/dependencies.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/heap_list.h"
#include "image/dll_search.h"
#include "text/ansi_text.h"
#include "text/code_page.h"
#include "system/file_kind.h"

namespace zq {
namespace {

constexpr std::size_t kFolderRoom = 520;
constexpr std::size_t kNameRoom = 260;
constexpr std::uintptr_t kDllManifest = 2;  // ISOLATIONAWARE_MANIFEST_RESOURCE_ID
constexpr std::size_t kForwardDepth = 16;  // forwards followed for one import

std::string_view FileName(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? path : std::string_view(path.data() + slash + 1, path.size() - slash - 1);
}

// The text before `at` (all of it for npos), and after it (none for npos).
std::string_view Before(std::string_view text, std::size_t at) {
  return std::string_view(text.data(), at < text.size() ? at : text.size());
}
std::string_view After(std::string_view text, std::size_t at) {
  return at < text.size() ? std::string_view(text.data() + at + 1, text.size() - at - 1) : std::string_view();
}

// A fixed image (its relocations stripped) goes at its base or nowhere:
// the module of the process's whose image [base, base + SizeOfImage) meets
// (its handle, the allocation's base), or 0 where the range holds no image
// or the image is not fixed. Only images are looked for: the process's
// other allocations (heaps, stacks, files mapped as data, this walk's own
// among them) lie elsewhere from run to run.
std::uintptr_t ImageInTheWay(Loader& loader, const PeImage& image) {
  if (!image.relocations_stripped()) return 0;
  const std::uint64_t end = std::uint64_t{image.image_base()} + image.image_size();
  for (std::uint64_t at = image.image_base(); at < end;) {
    MemoryRegion region;
    if (at > UINTPTR_MAX || !loader.VirtualQuery(static_cast<std::uintptr_t>(at), &region)) return 0;
    if (region.type == win::MEM_IMAGE && region.state != win::MEM_FREE) return region.allocation_base;
    const std::uint64_t next = std::uint64_t{region.base} + region.size;
    if (next <= at) return 0;
    at = next;
  }
  return 0;
}

// What an activation context, and the walk that makes them, ask of the
// system: the loader's contexts, the files of their assemblies, and those
// files' paths in the ANSI code page.
using ContextParts = SystemParts<Loader, Files, Environment>;

// The activation context of a DLL with a manifest, active for its lifetime:
// the loader looks in the assemblies it names for that DLL's imports.
class ActiveContext {
 public:
  ActiveContext(ContextParts system, std::string_view path, std::string_view folder)
      : system_(system),
        context_(Create(system.get<Loader>(), path, folder)),
        activation_(system.get<Loader>(), context_) {}
  ActiveContext(const ActiveContext&) = delete;
  ActiveContext& operator=(const ActiveContext&) = delete;

  // False when the system could not build it: the assemblies the manifest
  // names are not there.
  bool built() const { return context_.is_valid(); }

  // Whether one of its assemblies holds the DLL `name`, and its file is in
  // the assembly's folder (where the system tells the folder). `file`
  // receives that file's path in the ANSI code page, or stays empty where it
  // is not known or the code page cannot hold it.
  bool Provides(std::string_view name, ImagePath& file) const {
    if (!activation_.active()) return false;
    Loader& loader = system_.get<Loader>();
    const DllName text({name, kNul});
    std::uint32_t roster_index = 0;
    if (!loader.FindActCtxSectionStringA(0, win::ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, text.view().data(),
                                         &roster_index)) {
      return false;
    }
    char16_t path[kFolderRoom + kNameRoom + 2];
    if (!loader.QueryActCtxW(0, context_.get(), roster_index, win::AssemblyDetailedInformationInActivationContext, path,
                             kFolderRoom)) {
      return true;  // the folder is not told: named by the assembly is all that is known
    }
    std::size_t length = std::char_traits<char16_t>::length(path);
    if (length > 0 && path[length - 1] != u'\\') path[length++] = u'\\';
    for (std::size_t i = 0; i < name.size() && length < kFolderRoom + kNameRoom; ++i) {
      path[length++] = static_cast<char16_t>(static_cast<unsigned char>(name[i]));
    }
    path[length] = u'\0';
    const std::uint32_t attributes = system_.get<Files>().GetFileAttributesW(path);
    if (!NamesAFile(attributes)) return false;
    // In the ANSI code page exactly, whichever it is (UTF-8 included), or not
    // at all: a look-alike would name another file.
    static char ansi[kMostBytesPerUnit * (kFolderRoom + kNameRoom)];  // kept off the stack
    const AnsiText named = ToAnsi(system_.get<Environment>(), std::u16string_view(path, length), ansi, sizeof ansi);
    if (named.exact) file = ImagePath({named.text});
    return true;
  }

 private:
  static ActivationContext Create(Loader& loader, std::string_view path, std::string_view folder) {
    const ImagePath source({path, kNul});
    const ImagePath directory({folder, kNul});
    ActivationContextRequest request;
    request.dwFlags = win::ACTCTX_FLAG_RESOURCE_NAME_VALID | win::ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID;
    request.lpSource = source.view().data();
    request.lpAssemblyDirectory = directory.view().data();
    request.lpResourceName = kDllManifest;
    return ActivationContext(loader, loader.CreateActCtxA(&request));
  }

  ContextParts system_;
  ActivationContext context_;  // released after it is deactivated
  Activation activation_;
};

// One package's walk: a stack of the images being looked through, the
// package at its bottom, each with the next of its imports to look for.
class Walk {
 public:
  Walk(ContextParts system, ImageFiles& files, DllSearch& search, std::string_view folder, MissingPieceLine& line)
      : system_(system), files_(files), search_(search), folder_(folder), line_(line), walk_(files.NewWalk()) {}

  std::uint32_t Run(ImageFiles::Entry& package, std::string_view name) {
    if (const std::uint32_t code = Place(package.file.image(), name, std::string_view()); code != 0) return code;
    if (const std::uint32_t code = Enter(package, name); code != 0) return code;
    while (Step* step = stack_.Newest()) {
      if (step->next_dll == step->entry->file.image().ImportedDllCount()) {
        // Its context, if any, ends here: innermost first.
        if (step->parent != nullptr) {
          step->parent->child = nullptr;
          --depth_;
        }
        stack_.DropNewest();
        continue;
      }
      const std::size_t dll = step->next_dll++;
      if (const std::uint32_t code = LookFor(*step, dll); code != 0) return code;
    }
    return 0;
  }

 private:
  struct Step {
    Step(ImageFiles::Entry* looked_through, std::string_view shown, Step* below)
        : entry(looked_through), name(shown), parent(below) {}
    ImageFiles::Entry* entry;
    std::string_view name;  // as the chain shows it
    Step* parent;
    Step* child = nullptr;
    std::optional<ActiveContext> context;
    std::size_t next_dll = 0;
  };

  // Starts looking through the image of `entry`, named `name`.
  std::uint32_t Enter(ImageFiles::Entry& entry, std::string_view name) {
    entry.walked_in = walk_;
    Step* parent = stack_.Newest();
    Step* step = stack_.Add(&entry, name, parent);
    if (step == nullptr) return 0;  // no room to look further: nothing more is known
    if (parent != nullptr) {
      parent->child = step;
      ++depth_;
    } else {
      bottom_ = step;
    }
    if (entry.file.image().HasManifest()) {
      step->context.emplace(system_, entry.path.view(), folder_);
      if (!step->context->built()) {
        Chain(std::string_view());
        line_.Append(": the side-by-side assemblies its manifest names are not there");
        return win::ERROR_SXS_CANT_GEN_ACTCTX;
      }
    }
    return 0;
  }

  std::uint32_t LookFor(const Step& step, std::size_t dll) {
    const PeImage& image = step.entry->file.image();
    const std::string_view name = image.ImportedDll(dll);
    if (name.empty()) return 0;
    // From an assembly its manifest names: its exports, where its file is
    // known, must hold what is imported.
    ImagePath assembly_file;
    if (step.context && step.context->Provides(name, assembly_file)) {
      return assembly_file.view().empty() ? 0 : CheckSystemFunctions(image, dll, assembly_file.view(), name);
    }
    const FoundDll* answer = search_.Find(name);
    if (answer == nullptr) return 0;  // no room to look further: nothing more is known
    const FoundDll& found = *answer;
    switch (found.where) {
      case FoundDll::Where::kNowhere:
        Chain(name);
        line_.Append(": not in ").Append(step.name).Append("'s folder, the system folder or the ")
            .Append("assemblies its manifest names");
        return win::ERROR_MOD_NOT_FOUND;
      case FoundDll::Where::kApiSet:
        return 0;
      case FoundDll::Where::kSystem:
        return found.path.view().empty() ? 0 : CheckSystemFunctions(image, dll, found.path.view(), name);
      case FoundDll::Where::kBeside:
        break;
    }
    ImageFiles::Entry* sibling = files_.Open(found.path.view());
    if (sibling == nullptr) return 0;
    if (const std::uint32_t code = sibling->file.code(); code != 0) {
      Chain(name);
      if (sibling->file.damaged()) {
        line_.Append(", whose image is damaged");
      } else if (code == win::ERROR_BAD_EXE_FORMAT) {
        // The loader would refuse it as the package itself: a 64-bit
        // build, or a file that is no DLL.
        line_.Append(": ").Append(name).Append(" is not a 32-bit x86 DLL");
      } else {
        line_.Append(", which cannot be read");
      }
      return code;
    }
    // Mapped before anything is taken from it.
    if (sibling->walked_in != walk_) {
      if (const std::uint32_t code = Place(sibling->file.image(), name, name); code != 0) return code;
    }
    if (const std::uint32_t code = CheckFunctions(image, dll, sibling->file.image(), name); code != 0) return code;
    return sibling->walked_in == walk_ ? 0 : Enter(*sibling, name);
  }

  // Where the loader maps the image: a fixed one whose range an image of
  // the process's holds cannot be mapped (487). `last` is the name the
  // chain ends with; none for the package itself, named `shown`.
  std::uint32_t Place(const PeImage& image, std::string_view shown, std::string_view last) {
    Loader& loader = system_.get<Loader>();
    const std::uintptr_t holder = ImageInTheWay(loader, image);
    if (holder == 0) return 0;
    char file[kFolderRoom];
    const std::uint32_t length = loader.GetModuleFileNameA(reinterpret_cast<Handle>(holder), file, sizeof file);
    const std::string_view holder_name =
        length > 0 && length < sizeof file ? FileName(std::string_view(file, length)) : "another image";
    if (last.empty()) {
      line_ = MissingPieceLine({shown});
    } else {
      Chain(last);
    }
    line_.Append(last.empty() ? " is fixed at " : ", which is fixed at ")
        .Append(Hexadecimal(image.image_base(), 8).view())
        .Append(", where ")
        .Append(holder_name)
        .Append(" lies");
    return win::ERROR_INVALID_ADDRESS;
  }

  // What is imported from a DLL that is not followed: checked against its
  // exports where its file can be read, else taken as there.
  std::uint32_t CheckSystemFunctions(const PeImage& image, std::size_t dll, std::string_view path,
                                     std::string_view name) {
    const ImageFiles::Entry* exporter = files_.Open(path);
    if (exporter == nullptr || exporter->file.code() != 0) return 0;
    return CheckFunctions(image, dll, exporter->file.image(), name);
  }

  std::uint32_t CheckFunctions(const PeImage& image, std::size_t dll, const PeImage& exporter, std::string_view name) {
    const std::size_t count = image.ImportedFunctionCount(dll);
    for (std::size_t i = 0; i < count; ++i) {
      const ImportedFunction function = image.ImportedFunctionAt(dll, i);
      const bool by_ordinal = function.by_ordinal;
      const ExportedFunction exported =
          by_ordinal ? exporter.FindOrdinal(function.ordinal) : exporter.FindExport(function.name, function.hint);
      if (exported.found && exported.forward.empty()) continue;
      if (exported.found) {
        if (const std::uint32_t code = Follow(function, name, exported.forward); code != 0) return code;
        continue;
      }
      Needs(function, name);
      line_.Append(": ").Append(name).Append(" does not export it");
      return by_ordinal ? win::ERROR_INVALID_ORDINAL : win::ERROR_PROC_NOT_FOUND;
    }
    return 0;
  }

  // "<chain> needs F of DLL", the start of a line about one function.
  void Needs(const ImportedFunction& function, std::string_view name) {
    Chain(std::string_view());
    line_.Append(depth_ == 0 ? " needs " : ", which needs ");
    if (function.by_ordinal) {
      line_.Append("ordinal ").Append(Decimal(function.ordinal).view());
    } else {
      line_.Append(function.name);
    }
    line_.Append(" of ").Append(name);
  }

  // A forwarded export, followed as the loader follows it when it binds the
  // import: the DLL the forward names ("OTHER.Name", "OTHER.#5", split at
  // its first dot) found by the same search, exporting that name or
  // ordinal, forward after forward up to kForwardDepth (which also ends a
  // cycle). The line names each forward.
  std::uint32_t Follow(const ImportedFunction& function, std::string_view name, std::string_view forward) {
    std::string_view hops[kForwardDepth];
    for (std::size_t hop = 0;; ++hop) {
      if (hop == kForwardDepth) {
        Forwarded(function, name, hops, hop);
        line_.Append(", forwarded on more than ").Append(Decimal(kForwardDepth).view()).Append(" times");
        return win::ERROR_PROC_NOT_FOUND;
      }
      hops[hop] = forward;
      const std::size_t dot = forward.find('.');
      const std::string_view target_dll = Before(forward, dot);
      const std::string_view target = After(forward, dot);
      const DllName shown = DllSearch::WithExtension(target_dll);
      const FoundDll* found = search_.Find(target_dll);
      if (found == nullptr) return 0;  // no room to look further: nothing more is known
      const ImageFiles::Entry* entry = nullptr;
      switch (found->where) {
        case FoundDll::Where::kNowhere:
          Forwarded(function, name, hops, hop);
          line_.Append(", forwarded to ").Append(shown.view()).Append(", which is not found");
          return win::ERROR_MOD_NOT_FOUND;
        case FoundDll::Where::kApiSet:
          return 0;
        case FoundDll::Where::kSystem:
        case FoundDll::Where::kBeside:
          if (found->path.view().empty()) return 0;
          entry = files_.Open(found->path.view());
          break;
      }
      if (entry == nullptr) return 0;
      if (const std::uint32_t code = entry->file.code(); code != 0) {
        Forwarded(function, name, hops, hop);
        line_.Append(", forwarded to ").Append(shown.view());
        if (entry->file.damaged()) {
          line_.Append(", whose image is damaged");
        } else if (code == win::ERROR_BAD_EXE_FORMAT) {
          line_.Append(", which is not a 32-bit x86 DLL");
        } else {
          line_.Append(", which cannot be read");
        }
        return code;
      }
      const bool by_ordinal = !target.empty() && target[0] == '#';
      std::uint32_t ordinal = 0;
      for (std::size_t i = 1; by_ordinal && i < target.size() && ordinal <= 0xFFFF; ++i) {
        ordinal = target[i] >= '0' && target[i] <= '9' ? ordinal * 10 + static_cast<std::uint32_t>(target[i] - '0')
                                                       : 0x10000;
      }
      const PeImage& image = entry->file.image();
      const ExportedFunction next = by_ordinal ? (ordinal <= 0xFFFF ? image.FindOrdinal(static_cast<std::uint16_t>(ordinal))
                                                                    : ExportedFunction())
                                               : image.FindExport(target);
      if (!next.found) {
        Forwarded(function, name, hops, hop + 1);
        line_.Append(": ").Append(shown.view()).Append(" does not export it");
        return by_ordinal ? win::ERROR_INVALID_ORDINAL : win::ERROR_PROC_NOT_FOUND;
      }
      if (next.forward.empty()) return 0;
      forward = next.forward;
    }
  }

  // "<chain> needs F of DLL, forwarded to G of OTHER.dll, ..." through the
  // first `count` forwards.
  void Forwarded(const ImportedFunction& function, std::string_view name, const std::string_view* hops,
                 std::size_t count) {
    Needs(function, name);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t dot = hops[i].find('.');
      const std::string_view target = After(hops[i], dot);
      line_.Append(", forwarded to ");
      if (!target.empty() && target[0] == '#') {
        line_.Append("ordinal ").Append(After(target, 0));
      } else {
        line_.Append(target);
      }
      line_.Append(" of ").Append(DllSearch::WithExtension(Before(hops[i], dot)).view());
    }
  }

  // "A needs B, which needs C" up the stack, then `last` when given.
  void Chain(std::string_view last) {
    line_ = MissingPieceLine({bottom_->name});
    for (const Step* step = bottom_->child; step != nullptr; step = step->child) {
      line_.Append(step->parent == bottom_ ? " needs " : ", which needs ").Append(step->name);
    }
    if (!last.empty()) line_.Append(depth_ == 0 ? " needs " : ", which needs ").Append(last);
  }

  ContextParts system_;
  ImageFiles& files_;
  DllSearch& search_;
  std::string_view folder_;
  MissingPieceLine& line_;
  const unsigned walk_;
  HeapList<Step> stack_;  // the newest on top
  Step* bottom_ = nullptr;
  std::size_t depth_ = 0;  // of the top, the package's being 0
};

}  // namespace

std::uint32_t FindMissingPiece(SystemParts<Registry, Loader, Files, Environment> system, ImageFiles& files,
                               std::string_view package_path, MissingPieceLine& line) {
  ImageFiles::Entry* package = files.Open(package_path);
  if (package == nullptr) return 0;
  const std::string_view name = FileName(package_path);
  if (package->file.code() != 0) {
    if (package->file.damaged()) line = MissingPieceLine({name, "'s image is damaged"});
    return package->file.code();
  }
  char system_folder[kFolderRoom];
  const std::uint32_t length = system.get<Files>().GetSystemDirectoryA(system_folder, sizeof system_folder);
  if (length == 0 || length >= sizeof system_folder) return 0;
  const std::string_view folder(package_path.data(), package_path.size() - name.size());
  DllSearch search(system, folder, std::string_view(system_folder, length));
  Walk walk(system, files, search, folder, line);
  return walk.Run(*package, name);
}

}  // namespace zq
