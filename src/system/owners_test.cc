#include "system/owners.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_system.h"

namespace zq {
namespace {

// A request for the manifest of the DLL at `path`.
struct ActivationRequest {
  explicit ActivationRequest(const char* path) {
    request.dwFlags = win::ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path;
    request.lpResourceName = 2;
  }
  ActivationContextRequest request;
};

int Closes(const FakeSystem& system, const std::string& call) {
  return static_cast<int>(std::count(system.calls.begin(), system.calls.end(), call));
}

TEST(OwnersTest, EachKindClosesItsObjectOnceAndKnowsItsEmptyValue) {
  FakeSystem system;
  system.folders.insert("C:\\T\\");
  {
    FileHandle file(system, system.CreateFileA("C:\\T\\a.txt", win::GENERIC_WRITE, 0, win::OPEN_ALWAYS, 0));
    KernelHandle process(system, system.HandOut(FakeSystem::kProcess));
    EXPECT_TRUE(file);
    EXPECT_TRUE(process);
    // Empty is INVALID_HANDLE_VALUE for a file, null for the others.
    EXPECT_FALSE(FileHandle(system, win::INVALID_HANDLE_VALUE));
    EXPECT_FALSE(KernelHandle(system, nullptr));
    EXPECT_FALSE(RegKey(system));
    EXPECT_FALSE(Module(system));
  }
  EXPECT_EQ(Closes(system, "CloseHandle C:\\T\\a.txt"), 1);
  EXPECT_EQ(Closes(system, "CloseHandle process"), 1);
  EXPECT_EQ(Closes(system, "CloseHandle unknown"), 0);  // nothing empty was closed
}

// What the process holds to its end is never closed by the tool, however
// its holder ends; a call that failed leaves it empty.
TEST(OwnersTest, HeldToTheEndIsNeverClosed) {
  FakeSystem system;
  Handle made = nullptr;
  {
    HeldToTheEnd held;
    EXPECT_FALSE(held);
    held.adopt(nullptr);  // a call that failed
    EXPECT_FALSE(held);
    made = system.CreateEventA(true, false);
    held.adopt(made);
    EXPECT_EQ(held.get(), made);
  }
  EXPECT_EQ(Closes(system, "CloseHandle event"), 0);
  EXPECT_TRUE(system.SetEvent(made));  // still there
}

TEST(OwnersTest, MoveHandsOverAndReleaseGivesUpWithoutClosing) {
  FakeSystem system;
  system.folders.insert("C:\\T\\");
  KernelHandle first(system, system.HandOut(FakeSystem::kProcess));
  KernelHandle second(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_EQ(second.get(), FakeSystem::kProcess);
  KernelHandle third(system);
  third = std::move(second);
  EXPECT_EQ(Closes(system, "CloseHandle process"), 0);

  EXPECT_EQ(third.release(), FakeSystem::kProcess);
  EXPECT_FALSE(third);
  third.reset();
  EXPECT_EQ(Closes(system, "CloseHandle process"), 0);
}

TEST(OwnersTest, ResetAndPutCloseWhatIsHeldFirst) {
  FakeSystem system;
  system.folders.insert("C:\\T\\");
  KernelHandle held(system, system.HandOut(FakeSystem::kThread));
  EXPECT_TRUE(held.reset(system.HandOut(FakeSystem::kProcess)));
  EXPECT_EQ(Closes(system, "CloseHandle thread"), 1);
  Handle* slot = held.put();
  EXPECT_EQ(Closes(system, "CloseHandle process"), 1);
  EXPECT_EQ(*slot, nullptr);
  *slot = system.HandOut(FakeSystem::kJob);
  EXPECT_EQ(held.get(), FakeSystem::kJob);
  // What the close reported comes back.
  FileHandle file(system, system.CreateFileA("C:\\T\\a.txt", win::GENERIC_WRITE, 0, win::OPEN_ALWAYS, 0));
  system.close_error = 6;
  EXPECT_FALSE(file.reset());
  EXPECT_TRUE(file.reset());  // nothing held
}

// What a failed call leaves in its slot is never taken, nor closed; what a
// call that succeeded wrote is, once.
TEST(OwnersTest, AdoptTakesOnlyWhatASucceededCallWrote) {
  FakeSystem system;
  {
    KernelHandle failed(system);
    failed.adopt_if(false, FakeSystem::kThread);
    EXPECT_FALSE(failed);
    KernelHandle made(system);
    made.adopt_if(true, system.HandOut(FakeSystem::kProcess));
    EXPECT_EQ(made.get(), FakeSystem::kProcess);
  }
  EXPECT_EQ(Closes(system, "CloseHandle thread"), 0);
  EXPECT_EQ(Closes(system, "CloseHandle process"), 1);
}

// An activation context is deactivated, then released, each once; one the
// system could not build is neither activated nor released.
TEST(OwnersTest, AnActivationEndsBeforeItsContextIsReleased) {
  FakeSystem system;
  system.modules["C:\\P\\a.dll"].manifest = true;
  ActivationRequest request("C:\\P\\a.dll");
  {
    const ActivationContext context(system, system.CreateActCtxA(&request.request));
    const Activation activation(system, context);
    EXPECT_TRUE(activation.active());
    const ActivationContext none(system, win::INVALID_HANDLE_VALUE);
    const Activation nothing(system, none);
    EXPECT_FALSE(nothing.active());
  }
  const std::vector<std::string> tail(system.calls.end() - 3, system.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"ActivateActCtx", "DeactivateActCtx 0", "ReleaseActCtx"}));
  EXPECT_EQ(Closes(system, "ActivateActCtx"), 1);
}

}  // namespace
}  // namespace zq
