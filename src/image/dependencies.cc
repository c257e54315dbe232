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
constexpr std::uint32_t kDllInitFailed = 1114;  // ERROR_DLL_INIT_FAILED: code run at the load failed
// Where a process that is not large-address-aware can have an image: at a
// multiple of 64 KiB, above the first 64 KiB that the system lets it have
// (where Windows puts the process's environment and Wine keeps memory of
// its own), up to the shared user-data page.
constexpr std::uint64_t kGranularity = 0x10000;
constexpr std::uint64_t kLowestImage = 0x20000;
constexpr std::uint64_t kUserDataPage = 0x7FFE0000;
// The functions' checks remembered, by (importer, table, exporter).
constexpr std::size_t kCheckedRoom = 256;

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

// Whether [base, base + size) is a range where the process can have an
// image, and what lies there: kNever where it is not (not at a multiple of
// 64 KiB, below 128 KiB, reaching the shared user-data page or beyond, or
// an address VirtualQuery refuses: 87 above the highest a program may
// use); else the module of the process's whose image meets it (its
// handle, the allocation's base) in `holder`, 0 where none does, and
// whether all of it is free. Only images count as held: the process's
// other allocations (heaps, stacks, files mapped as data, this walk's own
// among them) lie elsewhere from run to run.
enum class Room { kNever, kHeld, kTaken, kFree };
Room RoomAt(Loader& loader, std::uint64_t base, std::uint64_t size, std::uintptr_t* holder) {
  *holder = 0;
  const std::uint64_t end = base + size;
  if (base % kGranularity != 0 || base < kLowestImage || end > kUserDataPage) return Room::kNever;
  bool all_free = true;
  for (std::uint64_t at = base; at < end;) {
    MemoryRegion region;
    if (!loader.VirtualQuery(static_cast<std::uintptr_t>(at), &region)) return Room::kNever;
    if (region.type == win::MEM_IMAGE && region.state != win::MEM_FREE) {
      *holder = region.allocation_base;
      return Room::kHeld;
    }
    all_free = all_free && region.state == win::MEM_FREE;
    const std::uint64_t next = std::uint64_t{region.base} + region.size;
    if (next <= at) break;
    at = next;
  }
  return all_free ? Room::kFree : Room::kTaken;
}

// The largest range of the process's address space where it can have an
// image, free from a multiple of 64 KiB on.
std::uint64_t LargestFreeRange(Loader& loader) {
  std::uint64_t largest = 0, start = 0;
  bool in_free = false;
  for (std::uint64_t at = kLowestImage; at < kUserDataPage;) {
    MemoryRegion region;
    if (!loader.VirtualQuery(static_cast<std::uintptr_t>(at), &region)) break;
    const std::uint64_t next = std::uint64_t{region.base} + region.size;
    if (next <= at) break;
    if (region.state == win::MEM_FREE) {
      if (!in_free) start = (at + kGranularity - 1) & ~(kGranularity - 1);
      in_free = true;
      const std::uint64_t end = next < kUserDataPage ? next : kUserDataPage;
      if (end > start && end - start > largest) largest = end - start;
    } else {
      in_free = false;
    }
    at = next;
  }
  return largest;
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
  // A walk of its own through the package's load; or, `after_load`, a look
  // at what the last walk's load mapped, as GetProcAddress looks after it.
  Walk(ContextParts system, ImageFiles& files, DllSearch& search, std::string_view folder, MissingPieceLine& line,
       bool after_load = false)
      : system_(system),
        files_(files),
        search_(search),
        folder_(folder),
        line_(line),
        walk_(after_load ? files.LastWalk() : files.NewWalk()),
        load_walk_(after_load) {}

  // `entry` of the package, named `name`, as GetProcAddress finds it: by
  // name without a hint, a forward followed to its function, which must
  // lie in its image's code (`*callable`).
  std::uint32_t FindEntry(const ImageFiles::Entry& package, std::string_view name, std::string_view entry,
                          bool* callable) {
    *callable = true;
    const ExportedFunction exported = package.file.image().FindExport(entry);
    if (!exported.found) return win::ERROR_PROC_NOT_FOUND;
    Target target{&package.file.image(), exported};
    if (exported.forward.empty()) {
      line_ = MissingPieceLine({name, "'s ", entry});
    } else {
      line_ = MissingPieceLine({name, " exports ", entry});
      target = Target();
      if (const std::uint32_t code = Follow(exported.forward, line_, &target); code != 0) return code;
      line_.Append(", which");
    }
    const CodeAt at = target.image != nullptr ? target.image->Code(target.function.address) : CodeAt::kCode;
    if (at == CodeAt::kCode) return 0;
    *callable = false;
    line_.Append(at == CodeAt::kOutsideTheImage ? " lies outside its image" : " lies outside its code")
        .Append(": a call to it faults");
    return 0;
  }

  std::uint32_t Run(ImageFiles::Entry& package, std::string_view name) {
    if (const std::uint32_t code = Place(package.file.image(), name, std::string_view()); code != 0) return code;
    // The loader binds no import of an image that is no DLL, and runs none
    // of its code.
    if (!package.file.image().dll()) return 0;
    if (const std::uint32_t code = CheckCode(package.file.image(), name, std::string_view()); code != 0) return code;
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
    if (name.empty()) {
      Chain(std::string_view());
      line_.Append(depth_ == 0 ? " imports" : ", which imports").Append(" a DLL whose name is empty");
      return win::ERROR_MOD_NOT_FOUND;
    }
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
      if (const std::uint32_t code = CheckCode(sibling->file.image(), name, name); code != 0) return code;
    }
    if (const std::uint32_t code = CheckFunctions(image, dll, sibling->file.image(), name); code != 0) return code;
    return sibling->walked_in == walk_ ? 0 : Enter(*sibling, name);
  }

  // Where the loader maps the image. A fixed one (its relocations
  // stripped) at its base or nowhere: not where the process can have no
  // image, nor where an image of the process's lies (487). One that must
  // move (the system moves it, or its base is taken or one the process
  // cannot have) only with relocations the loader applies (193); and only
  // where the process has room for it, at its base or in its largest free
  // range (8). `last` is the name the chain ends with; none for the
  // package itself, named `shown`.
  std::uint32_t Place(const PeImage& image, std::string_view shown, std::string_view last) {
    Loader& loader = system_.get<Loader>();
    std::uintptr_t holder = 0;
    const Room room = RoomAt(loader, image.image_base(), image.image_size(), &holder);
    if (image.relocations_stripped()) {
      if (room == Room::kNever) {
        Placed(shown, last)
            .Append(Hexadecimal(image.image_base(), 8).view())
            .Append(", where this process can have no image");
        return win::ERROR_INVALID_ADDRESS;
      }
      if (room != Room::kHeld) return 0;
      char file[kFolderRoom];
      const std::uint32_t length = loader.GetModuleFileNameA(reinterpret_cast<Handle>(holder), file, sizeof file);
      const std::string_view holder_name =
          length > 0 && length < sizeof file ? FileName(std::string_view(file, length)) : "another image";
      Placed(shown, last).Append(Hexadecimal(image.image_base(), 8).view()).Append(", where ").Append(holder_name)
          .Append(" lies");
      return win::ERROR_INVALID_ADDRESS;
    }
    const bool moves = image.dynamic_base() || room == Room::kNever || room == Room::kHeld;
    if (moves && !image.RelocationsApply()) {
      Named(shown, last).Append(" must move from ").Append(Hexadecimal(image.image_base(), 8).view())
          .Append(", and the loader refuses its relocations");
      return win::ERROR_BAD_EXE_FORMAT;
    }
    if (room == Room::kFree && !image.dynamic_base()) return 0;
    if (!largest_free_) largest_free_ = LargestFreeRange(loader);
    const std::uint64_t needed = (std::uint64_t{image.image_size()} + kGranularity - 1) & ~(kGranularity - 1);
    if (needed <= *largest_free_) return 0;
    Named(shown, last).Append(" spans ").Append(Hexadecimal(image.image_size(), 8).view())
        .Append(" bytes, more than any free range of this process");
    return win::ERROR_NOT_ENOUGH_MEMORY;
  }

  // The line about an image being placed: "ZqCorvel.dll" or "<chain> needs
  // X.dll, which".
  MissingPieceLine& Named(std::string_view shown, std::string_view last) {
    if (last.empty()) {
      line_ = MissingPieceLine({shown});
    } else {
      Chain(last);
      line_.Append(", which");
    }
    return line_;
  }
  MissingPieceLine& Placed(std::string_view shown, std::string_view last) {
    return Named(shown, last).Append(" is fixed at ");
  }

  // The code the loader runs at a DLL's load, its TLS callbacks and its
  // entry point, must lie in the image's code: else it faults there and the
  // load fails (1114: a fault in a DLL's setup from Windows 8 on; 998 before).
  std::uint32_t CheckCode(const PeImage& image, std::string_view shown, std::string_view last) {
    if (!image.dll()) return 0;  // the loader runs none of an image that is no DLL
    for (const bool tls : {true, false}) {
      const CodeAt at = tls ? image.TlsCode() : image.EntryCode();
      if (at == CodeAt::kCode) continue;
      if (last.empty()) {
        line_ = MissingPieceLine({shown, "'s "});
      } else {
        Chain(last);
        line_.Append(", whose ");
      }
      line_.Append(tls ? "TLS callbacks lie" : "entry point lies")
          .Append(at == CodeAt::kOutsideTheImage ? " outside its image" : " outside its code");
      return kDllInitFailed;
    }
    return 0;
  }

  // What is imported from a DLL that is not followed: checked against its
  // exports where its file can be read, else taken as there.
  std::uint32_t CheckSystemFunctions(const PeImage& image, std::size_t dll, std::string_view path,
                                     std::string_view name) {
    const ImageFiles::Entry* exporter = files_.Open(path);
    if (exporter == nullptr || exporter->file.code() != 0) return 0;
    return CheckFunctions(image, dll, exporter->file.image(), name);
  }

  // Each function of `dll`'s table found in `exporter`, as the loader binds
  // it. Descriptors that share one table import the same functions: from
  // the same exporter they are checked once (the last checks are kept).
  std::uint32_t CheckFunctions(const PeImage& image, std::size_t dll, const PeImage& exporter, std::string_view name) {
    const std::uint32_t table = image.ImportedTable(dll);
    Checked& checked = checked_[(reinterpret_cast<std::uintptr_t>(&image) / 8 + table / 4 +
                                 reinterpret_cast<std::uintptr_t>(&exporter) / 8) % kCheckedRoom];
    if (checked.importer == &image && checked.table == table && checked.exporter == &exporter) return 0;
    const std::size_t count = image.ImportedFunctionCount(dll);
    for (std::size_t i = 0; i < count; ++i) {
      const ImportedFunction function = image.ImportedFunctionAt(dll, i);
      const bool by_ordinal = function.by_ordinal;
      const ExportedFunction exported =
          by_ordinal ? exporter.FindOrdinal(function.ordinal) : exporter.FindExport(function.name, function.hint);
      if (exported.found && exported.forward.empty()) continue;
      Needs(function, name);
      if (exported.found) {
        Target target;
        if (const std::uint32_t code = Follow(exported.forward, line_, &target); code != 0) return code;
        continue;
      }
      line_.Append(": ").Append(name).Append(" does not export it");
      return by_ordinal ? win::ERROR_INVALID_ORDINAL : win::ERROR_PROC_NOT_FOUND;
    }
    checked = Checked{&image, table, &exporter};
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

  // Where a chain of forwards ends: a function of its DLL's own, and that
  // DLL's image (null where nothing more is known: an API set, a DLL whose
  // file is not known, no room to look further).
  struct Target {
    const PeImage* image = nullptr;
    ExportedFunction function;
  };

  // A forwarded export, followed as the loader follows it: the DLL the
  // forward names ("OTHER.Name", "OTHER.#5", split at its first dot) found
  // by the walk's search (first among the DLLs of the package's load where
  // the walk is that load's), exporting that name or ordinal, forward after
  // forward however many, to a function of a DLL's own or to a link that
  // ends the chain: a DLL not found or not read, a name or an ordinal not
  // exported, or a cycle. A cycle is found by Brent's method over the
  // forwards' texts, each of which stands for one link: the chain is
  // walked at most about twice. Each forward is appended to `line`.
  std::uint32_t Follow(std::string_view forward, MissingPieceLine& line, Target* target) {
    const char* kept = forward.data();
    std::size_t power = 1, steps = 0;
    for (;;) {
      const std::size_t dot = forward.find('.');
      const std::string_view target_dll = Before(forward, dot);
      const std::string_view name = After(forward, dot);
      const DllName shown = DllSearch::WithExtension(target_dll);
      const ImageFiles::Entry* entry = load_walk_ ? files_.Walked(shown.view(), walk_) : nullptr;
      if (entry == nullptr) {
        const FoundDll* found = search_.Find(target_dll);
        if (found == nullptr) return 0;  // no room to look further: nothing more is known
        switch (found->where) {
          case FoundDll::Where::kNowhere:
            line.Append(", forwarded to ").Append(shown.view()).Append(", which is not found");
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
      }
      if (const std::uint32_t code = entry->file.code(); code != 0) {
        line.Append(", forwarded to ").Append(shown.view());
        if (entry->file.damaged()) {
          line.Append(", whose image is damaged");
        } else if (code == win::ERROR_BAD_EXE_FORMAT) {
          line.Append(", which is not a 32-bit x86 DLL");
        } else {
          line.Append(", which cannot be read");
        }
        return code;
      }
      const bool by_ordinal = !name.empty() && name[0] == '#';
      std::uint32_t ordinal = 0;
      for (std::size_t i = 1; by_ordinal && i < name.size() && ordinal <= 0xFFFF; ++i) {
        ordinal = name[i] >= '0' && name[i] <= '9' ? ordinal * 10 + static_cast<std::uint32_t>(name[i] - '0') : 0x10000;
      }
      const PeImage& image = entry->file.image();
      const ExportedFunction next =
          by_ordinal ? (ordinal <= 0xFFFF ? image.FindOrdinal(static_cast<std::uint16_t>(ordinal)) : ExportedFunction())
                     : image.FindExport(name);
      line.Append(", forwarded to ");
      if (by_ordinal) {
        line.Append("ordinal ").Append(After(name, 0));
      } else {
        line.Append(name);
      }
      line.Append(" of ").Append(shown.view());
      if (!next.found) {
        line.Append(": ").Append(shown.view()).Append(" does not export it");
        return by_ordinal ? win::ERROR_INVALID_ORDINAL : win::ERROR_PROC_NOT_FOUND;
      }
      if (next.forward.empty()) {
        *target = Target{&image, next};
        return 0;
      }
      if (next.forward.data() == kept) {
        line.Append(": the forwards run in a cycle");
        return win::ERROR_PROC_NOT_FOUND;
      }
      if (++steps == power) {
        kept = next.forward.data();
        power *= 2;
        steps = 0;
      }
      forward = next.forward;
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
  const bool load_walk_;  // a look after the load: its DLLs are found by name first
  HeapList<Step> stack_;  // the newest on top
  Step* bottom_ = nullptr;
  std::size_t depth_ = 0;  // of the top, the package's being 0
  std::optional<std::uint64_t> largest_free_;  // asked once per walk, when needed
  struct Checked {
    const PeImage* importer = nullptr;
    std::uint32_t table = 0;
    const PeImage* exporter = nullptr;
  };
  Checked checked_[kCheckedRoom];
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
  const std::uint32_t code = walk.Run(*package, name);
  if (code == 0) line = MissingPieceLine();
  return code;
}

std::uint32_t FindEntryPoint(SystemParts<Registry, Loader, Files, Environment> system, ImageFiles& files,
                             std::string_view package_path, std::string_view entry, MissingPieceLine& line,
                             bool* callable) {
  *callable = true;
  ImageFiles::Entry* package = files.Open(package_path);
  if (package == nullptr || package->file.code() != 0) return 0;
  char system_folder[kFolderRoom];
  const std::uint32_t length = system.get<Files>().GetSystemDirectoryA(system_folder, sizeof system_folder);
  if (length == 0 || length >= sizeof system_folder) return 0;
  const std::string_view name = FileName(package_path);
  const std::string_view folder(package_path.data(), package_path.size() - name.size());
  // The process's own search: the package's folder is not in it.
  DllSearch search(system, std::string_view(), std::string_view(system_folder, length));
  Walk walk(system, files, search, folder, line, true);
  const std::uint32_t code = walk.FindEntry(*package, name, entry, callable);
  if (code == 0 && *callable) line = MissingPieceLine();
  return code;
}

}  // namespace zq
