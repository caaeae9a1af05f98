// Module libraries built with the binding, loaded by a host program
// (module_probe) in a child process per case: sharing a published core,
// unpacking their own, ignoring values that name no core, and the three
// failures that end the process.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/binding/test_files.h"

extern char** environ;

namespace {

using binding_test::Listing;
using binding_test::ReadFile;
using binding_test::WriteFile;

const char kTempName[] = "OryxCore.1.7.42.2.dll";
// The two environment variables through which a core is made known to modules in the same process.
// Run strips them from the inherited environment, so a case sees them only if it sets them or the
// probe publishes a core.
const char kNotify[] = "oryx_ProcessNotifyLib";
const char kInfo[] = "oryx_GetNewInf";

struct Outcome {
  // The probe's exit code, or 128 plus the signal number if it was killed: an abort, signal 6,
  // reads as 134. It stays -1 only until the child has been waited for.
  int status = -1;
  std::string out;
  std::string err;
  std::map<std::string, std::string> values;  // the probe's key=value lines
};

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/oryx-loader-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // Kept below dir_ so that files the tests place beside a program never appear in the listing
    // of the temporary directory.
    tmp_ = dir_ + "/tmp";
    mkdir(tmp_.c_str(), 0700);
    // A library planted under the temporary name: a loaded copy would answer
    // for every command, so it would show.
    WriteFile(tmp_ + "/" + kTempName, ReadFile(ORYX_RECORDING_CORE), 0755);
    // Kept so that ExpectTempUntouched can compare contents as well as names.
    planted_ = ReadFile(tmp_ + "/" + kTempName);
  }
  void TearDown() override {
    // tmp_ lies inside dir_, so it is emptied and removed first. unlink does not remove
    // directories, so a test that adds another one has to remove it itself.
    for (const std::string& sub : {tmp_, dir_}) {
      for (const std::string& n : Listing(sub)) unlink((sub + "/" + n).c_str());
    }
    rmdir(tmp_.c_str());
    rmdir(dir_.c_str());
  }

  // Runs `program` with TMPDIR set to tmp_, the two variables removed and
  // then set as `env` says, in directory `cwd`.
  Outcome Run(const std::string& program, std::vector<std::string> args,
              const std::map<std::string, std::string>& env = {}, const std::string& cwd = std::string()) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      // The "=" is part of each comparison, so a variable whose name merely begins the same way is
      // kept.
      if (v.rfind("TMPDIR=", 0) == 0 || v.rfind(std::string(kNotify) + "=", 0) == 0 ||
          v.rfind(std::string(kInfo) + "=", 0) == 0) {
        continue;
      }
      envs.push_back(v);
    }
    envs.push_back("TMPDIR=" + tmp_);
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    // By convention argv[0] is the program itself, and execve below takes its path from there.
    args.insert(args.begin(), program);
    const std::string out_path = dir_ + "/out", err_path = dir_ + "/err";
    const pid_t pid = fork();
    if (pid == 0) {
      // These arrays only point into args and envs, which the child's copy of memory keeps alive
      // until execve replaces it. Both must end in a null pointer.
      std::vector<char*> argv, envp;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (std::string& e : envs) envp.push_back(e.data());
      envp.push_back(nullptr);
      // Output goes to files instead of pipes, so a child that writes a lot cannot block while the
      // parent waits for it to end.
      const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      // 126 and 127 mark failures before the probe even started: the first for the directory, the
      // second for execve. The change of directory comes before execve, so a relative program path
      // would be looked up in cwd.
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    Outcome o;
    int status = 0;
    // The files are read only after the child has ended, when its output is complete.
    waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = ReadFile(out_path);
    o.err = ReadFile(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    size_t start = 0;
    // Splits the output into lines and each line at its first "=", so "a=b=c" stores "b=c" under
    // "a". Lines without "=" are skipped, a repeated key keeps its last value, and a final line
    // without a newline still counts.
    while (start < o.out.size()) {
      const size_t end = o.out.find('\n', start);
      const std::string line = o.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
      const size_t eq = line.find('=');
      if (eq != std::string::npos) o.values[line.substr(0, eq)] = line.substr(eq + 1);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return o;
  }
  Outcome Probe(const std::string& module, const std::map<std::string, std::string>& env = {}) {
    return Run(MODULE_PROBE, {module}, env);
  }

  // The temporary directory holds just the planted library, unchanged.
  void ExpectTempUntouched() {
    EXPECT_EQ(Listing(tmp_), std::set<std::string>{kTempName});
    EXPECT_TRUE(ReadFile(tmp_ + "/" + kTempName) == planted_);
  }

  std::string dir_;
  std::string tmp_;
  std::string planted_;
};

// The server the planted recording core would hand out for command 657.
const char kRecordedServer[] = "1657";

TEST_F(LoaderTest, WithACorePublishedTheModuleSharesItAndWritesNothing) {
  // ORYX_LIB must be set for the test run, because a null from getenv cannot be turned into a
  // std::string.
  const Outcome o = Run(MODULE_PROBE, {"--core", std::getenv("ORYX_LIB"), SAMPLE_MODULE});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.values.at("live"), "1");  // its server lives in the host's core
  // Asking a second time must give the same server, not create another.
  EXPECT_EQ(o.values.at("again"), o.values.at("server"));
  // No memfd means that the module did not unpack a core of its own, and the unchanged notify
  // value below means that it did not publish one over the host's.
  EXPECT_EQ(o.values.at("memfd"), "0");
  EXPECT_EQ(o.values.at("notify"), o.values.at("host_notify"));
  EXPECT_EQ(o.values.at("ledger"), "0");
  ExpectTempUntouched();
}

TEST_F(LoaderTest, AloneItUnpacksItsOwnCoreAndPublishesIt) {
  const Outcome o = Probe(SAMPLE_MODULE);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.values.at("memfd"), "1");
  EXPECT_EQ(o.values.at("published"), "1");
  EXPECT_NE(o.values.at("server"), "0");
  // The planted core would answer 1657, so any other non-zero server shows that the decoy was not
  // the one loaded.
  EXPECT_NE(o.values.at("server"), kRecordedServer);
  EXPECT_EQ(o.values.at("ledger"), "0");
  ExpectTempUntouched();
}

TEST_F(LoaderTest, ValuesThatNameNoLoadedCoreAreIgnoredAndOverwritten) {
  const Outcome first = Probe(SAMPLE_MODULE);  // addresses valid only in that process
  ASSERT_EQ(first.status, 0) << first.err;
  // Covers stale addresses from a process that has ended, numbers that are no such address, text
  // that is not a number, and pairs in which one half is zero or empty. Both values have to hold
  // up, since one alone does not identify a core.
  const std::vector<std::map<std::string, std::string>> cases = {
      {{kNotify, first.values.at("notify")}, {kInfo, first.values.at("info")}},
      {{kNotify, "12345"}, {kInfo, "67890"}},
      {{kNotify, "-2147483648"}, {kInfo, "abc"}},
      {{kNotify, "4096x"}, {kInfo, "4096"}},
      {{kNotify, first.values.at("notify")}, {kInfo, "0"}},
      {{kNotify, first.values.at("notify")}, {kInfo, ""}},
      {{kNotify, ""}, {kInfo, first.values.at("info")}},
  };
  for (const auto& env : cases) {
    SCOPED_TRACE(env.at(kNotify) + " " + env.at(kInfo));
    const Outcome o = Probe(SAMPLE_MODULE, env);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.values.at("memfd"), "1");
    EXPECT_EQ(o.values.at("published"), "1");
    // The module replaces both variables with the addresses of the core it loaded, so neither of
    // the given values may remain.
    EXPECT_NE(o.values.at("notify"), env.at(kNotify));
    EXPECT_NE(o.values.at("info"), env.at(kInfo));
  }
  ExpectTempUntouched();
}

TEST_F(LoaderTest, AnImageStoredUnpackedLoadsAsItIs) {
  const Outcome o = Probe(RAW_MODULE);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.values.at("memfd"), "1");
  ExpectTempUntouched();
}

TEST_F(LoaderTest, TheEarlierRevisionAlwaysLoadsItsOwnCoreAndPublishesNothing) {
  const Outcome o = Run(MODULE_PROBE, {"--core", std::getenv("ORYX_LIB"), EARLIER_MODULE});
  ASSERT_EQ(o.status, 0) << o.err;
  // Although the host has published a core, this module unpacks its own. Its server is therefore
  // not live in the host's core, and the host's notify value stays as it was.
  EXPECT_EQ(o.values.at("memfd"), "1");
  EXPECT_EQ(o.values.at("live"), "0");
  EXPECT_EQ(o.values.at("notify"), o.values.at("host_notify"));
  const Outcome alone = Probe(EARLIER_MODULE);
  ASSERT_EQ(alone.status, 0) << alone.err;
  // Started alone, it leaves the variable empty, where the sample module would have filled it in.
  EXPECT_EQ(alone.values.at("notify"), "");
  EXPECT_EQ(alone.values.at("published"), "0");
  ExpectTempUntouched();
}

TEST_F(LoaderTest, TheThreeFailuresEndTheProcessWithOneLine) {
  const std::string kTitle = "加载ORYX失败: ";
  const std::string kRelease = kTitle + "无法释放ORYX框架到临时目录！";
  const std::string kNoCore = kTitle + "无法从资源文件中加载ORYX动态库！您可以将 oryx.fne 拷贝到运行目录中";
  const std::string kFne = kTitle + "加载运行目录下的 oryx.fne 库失败";

  // A copy of the probe in a directory of its own, beside a junk oryx.fne.
  const std::string program = dir_ + "/probe";
  // The search is tied to the program's own directory, so the probe has to be copied next to the
  // junk file for that file to be found.
  WriteFile(program, ReadFile(MODULE_PROBE), 0755);
  WriteFile(dir_ + "/oryx.fne", "not a library", 0644);
  // A good oryx.fne in the current directory counts for nothing.
  const std::string cwd = dir_ + "/cwd";
  mkdir(cwd.c_str(), 0700);
  WriteFile(cwd + "/oryx.fne", ReadFile(std::getenv("ORYX_LIB")), 0755);

  struct Case {
    const char* name;
    Outcome outcome;
    std::string line;
  } cases[] = {
      {"stated size longer than the stream", Probe(LONGER_MODULE), kRelease},
      {"raw bytes that are no library", Probe(JUNK_MODULE), kRelease},
      {"no resource, no oryx.fne beside the program", Run(MODULE_PROBE, {NOCORE_MODULE}, {}, cwd), kNoCore},
      {"oryx.fne that does not load", Run(program, {NOCORE_MODULE}), kFne},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.outcome.status, 1) << c.outcome.err;
    EXPECT_EQ(c.outcome.err.rfind(c.line, 0), 0u) << c.outcome.err;
    // The first newline must also be the last character. An empty text would pass this line, since
    // npos equals 0 - 1 in size_t, but the prefix check above already rejects it.
    EXPECT_EQ(c.outcome.err.find('\n'), c.outcome.err.size() - 1) << c.outcome.err;  // one line
    EXPECT_EQ(c.outcome.out, "");
  }
  // TearDown empties only tmp_ and dir_, so cwd has to be removed here or the rmdir of dir_ would
  // fail.
  unlink((cwd + "/oryx.fne").c_str());
  rmdir(cwd.c_str());
  ExpectTempUntouched();
}

TEST_F(LoaderTest, AnOryxFneBesideTheProgramIsLoaded) {
  const std::string program = dir_ + "/probe";
  WriteFile(program, ReadFile(MODULE_PROBE), 0755);
  WriteFile(dir_ + "/oryx.fne", ReadFile(std::getenv("ORYX_LIB")), 0755);
  const Outcome o = Run(program, {NOCORE_MODULE});
  ASSERT_EQ(o.status, 0) << o.err;
  // The library came from the file beside the program, hence no memfd, yet it is published just
  // like an unpacked core.
  EXPECT_EQ(o.values.at("fne"), "1");
  EXPECT_EQ(o.values.at("memfd"), "0");
  EXPECT_EQ(o.values.at("published"), "1");
  ExpectTempUntouched();
}

// The dynamic symbols an image defines (nm -D --defined-only).
std::set<std::string> Exports(const std::string& path) {
  std::set<std::string> names;
  FILE* nm = popen(("nm -D --defined-only '" + path + "'").c_str(), "r");
  // If nm cannot be started the set is empty, which fails the tests that use it instead of letting
  // them pass.
  if (nm == nullptr) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, nm)) {
    std::string l(line);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    // nm prints the name last, after the address and a type letter, so whatever follows the last
    // space is the symbol.
    const size_t space = l.rfind(' ');
    if (space != std::string::npos) names.insert(l.substr(space + 1));
  }
  pclose(nm);
  return names;
}

TEST(ExportsTest, TheModuleExportsTheCacheForwardersAndItsServer) {
  const std::set<std::string> expected = {
      "oryx_CacheClear",   "oryx_CacheDecr",     "oryx_CacheDelete",      "oryx_CacheExists",
      "oryx_CacheGet",     "oryx_CacheGetMulti", "oryx_CacheGetMultiText", "oryx_CacheGetText",
      "oryx_CacheIncr",    "oryx_CacheSet",      "oryx_CacheSetExpire",   "oryx_CacheSetText",
      "\xC4\xA3\xBF\xE9"};  // 模块 in GBK
  // Compares the whole set, so a symbol exported by accident fails the test just as a missing one
  // does.
  EXPECT_EQ(Exports(SAMPLE_MODULE), expected);
}

TEST(ExportsTest, TheCoreExportsItsInformationAndBothNotifyNames) {
  const std::set<std::string> core = Exports(std::getenv("ORYX_LIB"));
  // Checks presence only; the core may export other names besides these three.
  for (const char* name : {"GetNewInf", "oryx_ProcessNotifyLib", "ProcessNotifyLib"}) {
    EXPECT_EQ(core.count(name), 1u) << name;
  }
}

}  // namespace
