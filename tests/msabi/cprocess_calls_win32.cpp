// A host's calls into the Microsoft-ABI module: every exported CProcess member
// is looked up under its Microsoft name and called through a thiscall
// pointer, as code built with Microsoft C++ calls it. This program carries the
// stand-in host classes and is named Viroror.exe, so the module's imports
// bind to it. Usage: Viroror.exe <QXPANELLINK.DLL> [gtest options]
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "plugin_msabi_names.h"
#include "process/CProcess.h"

namespace {

// On 32-bit x86 this passes the object pointer in ECX and lets the callee pop the other arguments.
// A pointer type without it would look for the object in the wrong place and could leave the stack
// unbalanced.
#define QX_THISCALL __attribute__((thiscall))

using NewFn = void*(QX_THISCALL*)(void* self, char* commandLine);
using AssignFn = void*(QX_THISCALL*)(void* self, const void* other);
using DeleteFn = void(QX_THISCALL*)(void* self);
using RunFn = int(QX_THISCALL*)(void* self, int showMinimized, int newConsole);
using VoidFn = void(QX_THISCALL*)(void* self);
using IntFn = int(QX_THISCALL*)(void* self);
using HandleFn = void*(QX_THISCALL*)(void* self);

// main() sets both paths before RUN_ALL_TESTS(); SetUpTestSuite() loads the first, Sleeper()
// starts the second.
std::string g_modulePath;
std::string g_selfPath;

// The sleep must stay longer than kBoundMs: a sleeper that ends within 20 s of a 60 s sleep was
// terminated and did not simply finish.
constexpr int kChildSleepMs = 60000;
constexpr int kBoundMs = 20000;
constexpr unsigned char kGuard = 0xA5;

// The module's CProcess, bound by name.
struct Bound {
  HMODULE module = nullptr;
  NewFn construct = nullptr;
  AssignFn assign = nullptr;
  DeleteFn destroy = nullptr;
  RunFn run = nullptr;
  VoidFn detach = nullptr;
  VoidFn kill = nullptr;
  IntFn isRunning = nullptr;
  HandleFn processHandle = nullptr;
  IntFn exitCode = nullptr;
};

// One table shared by the fixture and every Object. Its pointers are null until SetUpTestSuite()
// fills them, so no Object may be built before that.
Bound& Module() {
  static Bound bound;
  return bound;
}

// A name the module does not export leaves null in *out; SetUp() turns that into a failure before
// anything is called through it.
template <typename Fn>
void Resolve(HMODULE module, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// One CProcess object in storage of this program, with guard bytes behind it
// that the module's code must leave alone.
class Object {
 public:
  // The storage is filled with a non-zero pattern first, so a field the module's constructor
  // forgets to set does not pass for null. The text buffer dies when this constructor returns, so
  // a later Run() works only if the module kept its own copy.
  explicit Object(const std::string& commandLine) {
    std::memset(storage_, kGuard, sizeof storage_);
    std::string text = commandLine;
    returned_ = Module().construct(storage_, &text[0]);
  }
  // A copy would duplicate the raw bytes and run the module's destructor twice over the same
  // resources.
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  // Ends the object in place; the storage itself belongs to this class and is not freed by the
  // module.
  ~Object() { Module().destroy(storage_); }

  void* self() { return storage_; }
  void* returned() const { return returned_; }
  bool GuardIntact() const {
    for (size_t i = sizeof(CProcess); i < sizeof storage_; ++i)
      if (storage_[i] != kGuard) return false;
    return true;
  }
  int Run() { return Module().run(storage_, 1, 0); }
  int IsRunning() { return Module().isRunning(storage_); }
  int ExitCode() { return Module().exitCode(storage_); }
  void* ProcessHandle() { return Module().processHandle(storage_); }
  void Detach() { Module().detach(storage_); }
  void Kill() { Module().kill(storage_); }
  void* AssignFrom(Object& other) { return Module().assign(storage_, other.storage_); }

  // Polls IsRunning() until it answers 0; false when it never did.
  bool WaitForEnd() {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    for (DWORD start = GetTickCount(); GetTickCount() - start < kBoundMs; Sleep(5))
      if (!IsRunning()) return true;
    return false;
  }

 private:
  // The last 32 bytes are the guard. The object's size comes from this program's CProcess header,
  // so a module whose object is larger would write into them.
  alignas(8) unsigned char storage_[sizeof(CProcess) + 32];
  void* returned_ = nullptr;
};

std::string ExitWith(int code) { return "cmd.exe /c exit " + std::to_string(code); }
// The quotes keep a path with spaces together as the program name; main() handles the option.
std::string Sleeper() { return "\"" + g_selfPath + "\" --child-sleep"; }

// A process found again by id, independent of the module's handles.
class Watch {
 public:
  // Needs a handle that is still open, so build it after Run() and before Kill(), Detach() or the
  // destructor. Its own handle keeps the process waitable after the module closes the other one.
  explicit Watch(void* processHandle)
      : handle_(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE,
                            GetProcessId(static_cast<HANDLE>(processHandle)))) {}
  // Ends a sleeper that a test left running; for a process already gone the call merely fails.
  ~Watch() {
    if (handle_) {
      TerminateProcess(handle_, 1);
      CloseHandle(handle_);
    }
  }
  bool Valid() const { return handle_ != nullptr; }
  bool Ended(DWORD ms) { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }

 private:
  HANDLE handle_;
};

class MsAbiCProcess : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. A failed load is left for SetUp() to report.
  static void SetUpTestSuite() {
    Bound& b = Module();
    b.module = LoadLibraryA(g_modulePath.c_str());
    if (!b.module) return;
    Resolve(b.module, qx_msabi::kCProcess_New, &b.construct);
    Resolve(b.module, qx_msabi::kCProcess_Assign, &b.assign);
    Resolve(b.module, qx_msabi::kCProcess_Delete, &b.destroy);
    Resolve(b.module, qx_msabi::kCProcess_Run, &b.run);
    Resolve(b.module, qx_msabi::kCProcess_Detach, &b.detach);
    Resolve(b.module, qx_msabi::kCProcess_Kill, &b.kill);
    Resolve(b.module, qx_msabi::kCProcess_IsRunning, &b.isRunning);
    Resolve(b.module, qx_msabi::kCProcess_ProcessHandle, &b.processHandle);
    Resolve(b.module, qx_msabi::kCProcess_ExitCode, &b.exitCode);
  }
  // A fatal failure here keeps the test body from running, so no test calls through a null
  // pointer.
  void SetUp() override {
    const Bound& b = Module();
    ASSERT_NE(b.module, nullptr) << "LoadLibrary(" << g_modulePath
                                 << ") failed: " << GetLastError();
    for (void* fn :
         {(void*)b.construct, (void*)b.assign, (void*)b.destroy, (void*)b.run, (void*)b.detach,
          (void*)b.kill, (void*)b.isRunning, (void*)b.processHandle, (void*)b.exitCode})
      ASSERT_NE(fn, nullptr) << "a CProcess member is not exported under its Microsoft name";
  }
};

TEST_F(MsAbiCProcess, EveryGeneratedMicrosoftNameResolvesInTheModule) {
  for (const char* name : qx_msabi::kAll)
    EXPECT_NE(GetProcAddress(Module().module, name), nullptr) << name;
}

// Microsoft's 32-bit convention has a constructor return the object's address, and calling code
// may rely on it.
TEST_F(MsAbiCProcess, ConstructorReturnsThisAndStaysInsideTheObject) {
  Object process(ExitWith(0));
  EXPECT_EQ(process.returned(), process.self());
  EXPECT_TRUE(process.GuardIntact());
  EXPECT_EQ(process.ProcessHandle(), nullptr);
  EXPECT_EQ(process.IsRunning(), 0);
}

TEST_F(MsAbiCProcess, RunStartsTheCommandAndTheExitCodeComesBack) {
  Object process(ExitWith(7));
  ASSERT_EQ(process.Run(), 1);
  EXPECT_NE(process.ProcessHandle(), nullptr);
  // The wait comes before ExitCode() because the code is final only once the process has ended.
  ASSERT_TRUE(process.WaitForEnd());
  EXPECT_EQ(process.ExitCode(), 7);
  EXPECT_EQ(process.ProcessHandle(), nullptr);  // let go once it ended
  EXPECT_TRUE(process.GuardIntact());
}

TEST_F(MsAbiCProcess, RunOfAMissingProgramAnswersZero) {
  Object process("qx-no-such-program-here.exe");
  EXPECT_EQ(process.Run(), 0);
  EXPECT_EQ(process.ProcessHandle(), nullptr);
}

TEST_F(MsAbiCProcess, KillEndsARunningProcess) {
  Object process(Sleeper());
  ASSERT_EQ(process.Run(), 1);
  Watch watch(process.ProcessHandle());
  ASSERT_TRUE(watch.Valid());
  EXPECT_EQ(process.IsRunning(), 1);
  process.Kill();
  EXPECT_TRUE(watch.Ended(kBoundMs));
  EXPECT_EQ(process.IsRunning(), 0);
  EXPECT_EQ(process.ProcessHandle(), nullptr);
}

TEST_F(MsAbiCProcess, DetachLetsTheProcessRunOnPastTheObject) {
  // A pointer, because the watch must be made while the object holds its handle yet outlive the
  // inner block.
  Watch* watch = nullptr;
  {
    Object process(Sleeper());
    ASSERT_EQ(process.Run(), 1);
    watch = new Watch(process.ProcessHandle());
    process.Detach();
    EXPECT_EQ(process.ProcessHandle(), nullptr);
    EXPECT_EQ(process.IsRunning(), 0);
  }
  EXPECT_FALSE(watch->Ended(200));  // the destructor did not kill it
  delete watch;                     // ends it
}

TEST_F(MsAbiCProcess, DestructorKillsAStillRunningProcess) {
  Watch* watch = nullptr;
  {
    Object process(Sleeper());
    ASSERT_EQ(process.Run(), 1);
    watch = new Watch(process.ProcessHandle());
  }
  EXPECT_TRUE(watch->Ended(kBoundMs));
  delete watch;
}

TEST_F(MsAbiCProcess, AssignmentTakesTheTextButNoProcess) {
  Object original(ExitWith(5));
  ASSERT_EQ(original.Run(), 1);
  Object target(Sleeper());
  ASSERT_EQ(target.Run(), 1);
  Watch watch(target.ProcessHandle());
  EXPECT_EQ(target.AssignFrom(original), target.self());  // returns *this
  EXPECT_TRUE(watch.Ended(kBoundMs));                     // its own process was let go as killed
  EXPECT_EQ(target.ProcessHandle(), nullptr);
  // Running again shows which text the target now holds: the copied command ends with 5, while its
  // old sleeper would outlast the wait.
  ASSERT_EQ(target.Run(), 1);
  ASSERT_TRUE(target.WaitForEnd());
  EXPECT_EQ(target.ExitCode(), 5);
  // The source still follows its own process after being assigned from.
  EXPECT_TRUE(original.WaitForEnd());
  EXPECT_TRUE(target.GuardIntact());
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before anything else, so a copy started by Sleeper() only sleeps and never runs the
  // tests itself.
  if (argc >= 2 && std::strcmp(argv[1], "--child-sleep") == 0) {
    Sleep(kChildSleepMs);
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest() has removed its own options from argv by now, so argv[1] is the module path
  // even when options came first.
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s QXPANELLINK.DLL [gtest options]\n", argv[0]);
    return 2;
  }
  g_modulePath = argv[1];
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  g_selfPath = self;
  return RUN_ALL_TESTS();
}
