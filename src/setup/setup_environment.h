// The environment the setup batch's cmd gets: the tool's own, except what
// decides which "devenv" cmd runs. cmd looks for a bare name in its current
// folder (Visual Studio's IDE folder) with each extension of PATHEXT, and
// then along PATH; the user's own environment (HKCU\Environment), which an
// unelevated process can change, feeds the elevated tool's. So PATHEXT is
// Visual Studio's own extensions, and NoDefaultCurrentDirectoryInExePath,
// which would have cmd skip its current folder and search PATH alone, is
// left out. Every other variable is passed on as it stands, in its order and
// in UTF-16, every character: vsvars32.bat builds on PATH and the rest, and
// a folder outside the ANSI code page must reach devenv as itself.
#ifndef ZQRENEW_SETUP_SETUP_ENVIRONMENT_H_
#define ZQRENEW_SETUP_SETUP_ENVIRONMENT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "system/environment.h"

namespace zq {

// devenv.com first, as Visual Studio installs it beside devenv.exe.
inline constexpr std::u16string_view kSetupPathExt = u"PATHEXT=.COM;.EXE;.BAT;.CMD";

class SetupEnvironment {
 public:
  explicit SetupEnvironment(Environment& environment) : system_(environment) {}
  ~SetupEnvironment();
  SetupEnvironment(const SetupEnvironment&) = delete;
  SetupEnvironment& operator=(const SetupEnvironment&) = delete;

  // Builds the block from the tool's environment, in memory of the
  // process's heap as large as it takes: the tool's own block was had, so
  // the setup's is (Windows XP holds a whole block to 32,767 characters,
  // later systems set it no limit). 0, or the code of the failure
  // (ERROR_NOT_ENOUGH_MEMORY when the memory cannot be had).
  std::uint32_t Build();

  // The block, for CreateProcessW with CREATE_UNICODE_ENVIRONMENT.
  const char16_t* block() const { return block_; }

 private:
  void Append(std::u16string_view entry);

  Environment& system_;
  Handle heap_ = nullptr;
  char16_t* block_ = nullptr;
  std::size_t length_ = 0;
};

}  // namespace zq

#endif  // ZQRENEW_SETUP_SETUP_ENVIRONMENT_H_
