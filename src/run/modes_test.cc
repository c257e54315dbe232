// The renewal's two other modes, /repair (the register pass alone, each
// package tried) and /unregister (the unregister pass alone), and what
// every unattended run records of the packages it left unregistered.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/run_end.h"
#include "support/installed_tool.h"

namespace zq {
namespace {

using testing_support::Called;
using testing_support::kPackages;
using testing_support::RunToTheEnd;

const std::string kLog = "C:\\Logs\\zq.log";

struct ModesTest : testing::Test {
  ModesTest() { testing_support::InstallVisualStudio(system); }

  // What the record holds of a value: its bytes, or "(none)".
  std::string Recorded(const std::string& name) const {
    const auto key = system.written_keys.find(kRecordKey);
    if (key == system.written_keys.end()) return "(no record)";
    const auto value = key->second.find(name);
    return value != key->second.end() ? value->second.data : "(none)";
  }
  // The closing line's unregistered= value.
  std::string UnregisteredInTheLine() const {
    const std::string& log = system.files.at(kLog).content;
    const std::size_t at = log.rfind(" unregistered=\"");
    if (at == std::string::npos) return "(none)";
    const std::size_t from = at + 15;
    return log.substr(from, log.find('"', from) - from);
  }
  void Fails(const std::string& package, const char* entry) { system.modules[kPackages + package].exports[entry] = 5; }
  void Works(const std::string& package, const char* entry) { system.modules[kPackages + package].exports[entry] = 0; }
  // Each run in a process of its own, after the one before.
  int Run(std::vector<const char*> args) {
    system.EndTheRun();
    args.push_back("/log:C:\\Logs\\zq.log");
    return RunToTheEnd(system, args);
  }

  FakeSystem system;
};

// The rows a failing package leaves unregistered: in the unregister pass
// (rows 5 to 1), those already unregistered, and not the one that says it
// failed; in the register pass (rows 1 to 5), the failing one and every row
// after it. The record lists them in the table's order, as the line does.
TEST_F(ModesTest, FailedRenewalNamesWhatItLeftUnregistered) {
  struct Case {
    const char* package;
    const char* entry;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"ZqFennick.dll", "DllUnregisterServer", {}},
      {"ZqElvast.dll", "DllUnregisterServer", {"ZqFennick.dll"}},
      {"ZqBaldor.dll", "DllUnregisterServer", {"ZqCorvel.dll", "ZqDunmire.dll", "ZqElvast.dll", "ZqFennick.dll"}},
      {"ZqBaldor.dll", "DllRegisterServer",
       {"ZqBaldor.dll", "ZqCorvel.dll", "ZqDunmire.dll", "ZqElvast.dll", "ZqFennick.dll"}},
      {"ZqCorvel.dll", "DllRegisterServer", {"ZqCorvel.dll", "ZqDunmire.dll", "ZqElvast.dll", "ZqFennick.dll"}},
      {"ZqFennick.dll", "DllRegisterServer", {"ZqFennick.dll"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.package) + " " + c.entry);
    FakeSystem fresh;
    std::swap(system.modules, fresh.modules);
    testing_support::InstallVisualStudio(system);
    system.written_keys.clear();
    Fails(c.package, c.entry);
    EXPECT_EQ(Run({"/quiet"}), 62);
    std::string line, list;
    for (const std::string& name : c.left) {
      line += (line.empty() ? "" : " ") + name;
      list += name + '\0';
    }
    EXPECT_EQ(UnregisteredInTheLine(), line);
    EXPECT_EQ(Recorded("Unregistered"), c.left.empty() ? "(none)" : list + '\0');
    EXPECT_EQ(Recorded("RenewedVersion"), "(none)");

    // The way back registers every package it can, each whatever became of
    // the one before, and tells what it left.
    Works(c.package, c.entry);
    EXPECT_EQ(Run({"/repair", "/quiet"}), 0);
    EXPECT_EQ(UnregisteredInTheLine(), "");
    EXPECT_EQ(Recorded("Unregistered"), "(none)");
    EXPECT_EQ(Recorded("RenewedVersion"), std::string("1.0.0") + '\0');
  }
}

TEST_F(ModesTest, RepairTriesEveryPackageAndNeverUnregisters) {
  Fails("ZqCorvel.dll", "DllRegisterServer");
  Fails("ZqElvast.dll", "DllRegisterServer");
  EXPECT_EQ(Run({"/repair", "/quiet"}), 62);
  const std::string out = system.Stdout();
  for (const char* name : {"ZqBaldor.dll", "ZqDunmire.dll", "ZqFennick.dll"}) {
    EXPECT_NE(out.find(std::string(" Successfully registered ") + name), std::string::npos) << name;
  }
  EXPECT_EQ(out.find("unregistered"), std::string::npos);
  EXPECT_FALSE(Called(system, "CallEntryPoint DllUnregisterServer"));
  // A failed repair runs no setup, and says what it could not register.
  EXPECT_FALSE(Called(system, "CreateProcessW ["));
  EXPECT_EQ(UnregisteredInTheLine(), "ZqCorvel.dll ZqElvast.dll");
  EXPECT_NE(system.files.at(kLog).content.find(" mode=repair "), std::string::npos);
  EXPECT_NE(system.files.at(kLog).content.find("zqrenew 1.0.0 repair run on "), std::string::npos);

  // Whole again: the setup runs, as after a renewal.
  Works("ZqCorvel.dll", "DllRegisterServer");
  Works("ZqElvast.dll", "DllRegisterServer");
  system.input = {KeyPress('k')};
  EXPECT_EQ(Run({"/repair"}), 0);
  EXPECT_TRUE(Called(system, "CreateProcessW ["));
  EXPECT_NE(system.Stdout().find(" Press any key to exit program\r\n"), std::string::npos);
}

// What the way back cannot register stays named, whatever stopped it: a
// file that does not load, an entry point that is not there.
TEST_F(ModesTest, RepairNamesEveryPackageItCouldNotRegister) {
  system.modules.erase(kPackages + "ZqBaldor.dll");
  system.modules[kPackages + "ZqDunmire.dll"].exports.erase("DllRegisterServer");
  EXPECT_EQ(Run({"/repair", "/quiet"}), 62);
  EXPECT_EQ(UnregisteredInTheLine(), "ZqBaldor.dll ZqDunmire.dll");
  EXPECT_EQ(Recorded("Unregistered"), std::string("ZqBaldor.dll") + '\0' + "ZqDunmire.dll" + '\0' + '\0');
}

TEST_F(ModesTest, RepairGoesOnAfterAPackageWhoseCodeCrashed) {
  system.modules[kPackages + "ZqCorvel.dll"].crashes["DllRegisterServer"] = {0xC0000005u, 0x10};
  EXPECT_EQ(Run({"/repair", "/quiet"}), 62);
  EXPECT_NE(system.Stdout().find(" Successfully registered ZqFennick.dll"), std::string::npos);
  EXPECT_EQ(system.worker.starts, 2);  // the crashed worker's, and the next
  EXPECT_EQ(UnregisteredInTheLine(), "ZqCorvel.dll");
}

TEST_F(ModesTest, UnregisterIsTheWayOut) {
  system.written_keys[kRecordKey]["RenewedVersion"] = {win::REG_SZ, std::string("1.0.0") + '\0'};
  EXPECT_EQ(Run({"/unregister", "/quiet"}), 0);
  EXPECT_FALSE(Called(system, "CallEntryPoint DllRegisterServer"));
  EXPECT_FALSE(Called(system, "CreateProcessW ["));
  EXPECT_NE(system.Stdout().find(" Successfully unregistered ZqBaldor.dll\r\n"), std::string::npos);
  // All five unregistered: the record goes.
  EXPECT_EQ(Recorded("LastStatus"), "(no record)");
  EXPECT_EQ(UnregisteredInTheLine(), "ZqBaldor.dll ZqCorvel.dll ZqDunmire.dll ZqElvast.dll ZqFennick.dll");
  EXPECT_NE(system.files.at(kLog).content.find(" mode=unregister "), std::string::npos);

  // A failure in the middle ends the pass, as the renewal's: what it did
  // unregister is named, and RenewedVersion goes.
  system.written_keys[kRecordKey]["RenewedVersion"] = {win::REG_SZ, std::string("1.0.0") + '\0'};
  Fails("ZqDunmire.dll", "DllUnregisterServer");
  EXPECT_EQ(Run({"/unregister", "/quiet"}), 62);
  EXPECT_FALSE(Called(system, "LoadLibraryExA " + kPackages + "ZqCorvel.dll"));
  EXPECT_EQ(Recorded("Unregistered"), std::string("ZqElvast.dll") + '\0' + "ZqFennick.dll" + '\0' + '\0');
  EXPECT_EQ(Recorded("RenewedVersion"), "(none)");
  EXPECT_EQ(Recorded("LastStatus"), std::string("\x3E\0\0\0", 4));
}

// The ends that come on a thread of their own know the set as it is when
// they end the run: the limit during a call (the call counts), Ctrl-C
// between two packages.
TEST_F(ModesTest, LimitAndInterruptRecordWhatTheyLeftUnregistered) {
  system.on_module_call = [](FakeSystem& s, const std::string& call) {
    if (call == "CallEntryPoint DllUnregisterServer " + kPackages + "ZqDunmire.dll") s.RunThread();
  };
  EXPECT_EQ(Run({"/quiet", "/timeout:5"}), 68);
  EXPECT_EQ(UnregisteredInTheLine(), "ZqDunmire.dll ZqElvast.dll ZqFennick.dll");
  EXPECT_EQ(Recorded("Unregistered"),
            std::string("ZqDunmire.dll") + '\0' + "ZqElvast.dll" + '\0' + "ZqFennick.dll" + '\0' + '\0');

  system.on_module_call = [](FakeSystem& s, const std::string& call) {
    if (call == "LoadLibraryExA " + kPackages + "ZqDunmire.dll 0x900" && s.control_handler != nullptr &&
        testing_support::Called(s, "CallEntryPoint DllRegisterServer")) {
      s.control_handler(win::CTRL_C_EVENT);
    }
  };
  EXPECT_EQ(Run({"/quiet"}), 67);
  EXPECT_EQ(UnregisteredInTheLine(), "ZqDunmire.dll ZqElvast.dll ZqFennick.dll");
}

// A renewal or a repair that ends whole writes RenewedVersion; one that
// ends whole with a skipped file leaves it as it was; one that leaves a
// package unregistered deletes it.
TEST_F(ModesTest, RenewedVersionTellsAWholeRenewal) {
  EXPECT_EQ(Run({"/quiet"}), 0);
  EXPECT_EQ(Recorded("RenewedVersion"), std::string("1.0.0") + '\0');
  system.modules.erase(kPackages + "ZqDunmire.dll");
  system.files.erase(kPackages + "ZqDunmire.dll");
  EXPECT_EQ(Run({"/quiet"}), 63);
  EXPECT_EQ(Recorded("RenewedVersion"), std::string("1.0.0") + '\0');
  Fails("ZqElvast.dll", "DllRegisterServer");
  EXPECT_EQ(Run({"/quiet"}), 62);
  EXPECT_EQ(Recorded("RenewedVersion"), "(none)");
}

TEST_F(ModesTest, ModesTogetherAreRefusedBeforeAnythingIsDone) {
  for (const std::vector<const char*>& args : {std::vector<const char*>{"/repair", "/check"},
                                                {"/unregister", "/repair", "/quiet"}, {"/check", "/unregister"}}) {
    SCOPED_TRACE(args[1]);
    EXPECT_EQ(RunToTheEnd(system, args), 87);
    EXPECT_EQ(system.stderr_text.substr(0, 11 + std::string(args[1]).size()),
              std::string("zqrenew: \"") + args[1] + "\"");
    EXPECT_NE(system.stderr_text.find("only one of /check, /repair and /unregister"), std::string::npos);
    EXPECT_FALSE(Called(system, "RegOpenKeyExA"));
    system.EndTheRun();
  }
}

}  // namespace
}  // namespace zq
