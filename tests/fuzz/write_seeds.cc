// Writes the damaged images of the reader's tests, and a few whole ones,
// into a folder: the fuzz target's first inputs.
#include <cstdio>
#include <string>

#include "support/damaged_images.h"
#include "support/pe_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_seeds FOLDER\n");
    return 2;
  }
  using zq::testing_support::PeLayout;
  auto write = [&](const std::string& name, const std::string& bytes) {
    const std::string path = std::string(argv[1]) + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return false;
    return std::fclose(file) == 0;
  };
  bool ok = true;
  for (const auto& image : zq::testing_support::DamagedImages()) ok = write(image.name, image.bytes) && ok;
  PeLayout whole;
  whole.exports = {"DllRegisterServer", "DllUnregisterServer", "ZqSharedValue"};
  whole.ordinal_only = 4;
  whole.imports = {{"ZqShared.dll", {"ZqSharedValue", "#3"}}, {"KERNEL32.dll", {"CreateFileA", "ReadFile"}}};
  whole.manifest = true;
  ok = write("Whole", zq::testing_support::BuildPe(whole).bytes) && ok;
  whole.bound = true;
  ok = write("Bound", zq::testing_support::BuildPe(whole).bytes) && ok;
  return ok ? 0 : 1;
}
