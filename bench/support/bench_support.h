// What the benchmark programs share: a scratch folder for input drawings written in a child
// process (so that the benchmark's own heap starts clean), thread CPU time, and the table of
// measured times from which the ratios against their targets are printed after the run.
#pragma once

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/qdwgen/builder.h"

extern char** environ;
#include "tools/qdwgen/drawings.h"

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline constexpr std::int64_t kSmall = 100'000;
inline constexpr std::int64_t kLarge = 1'000'000;

inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Wall-clock and this thread's CPU seconds that fn takes.
template <class Fn>
std::pair<double, double> WallAndCpu(Fn&& fn) {
  const auto start = Clock::now();
  const double cpuStart = ThreadCpuSeconds();
  fn();
  return {std::chrono::duration<double>(Clock::now() - start).count(), ThreadCpuSeconds() - cpuStart};
}

// A new folder under the temporary directory, removed with this object.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix) {
    std::random_device random;
    path_ = fs::temp_directory_path() / (prefix + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Runs write in a child process; true when it returned without an exception.
inline bool WriteInChild(const char* program, const std::function<void()>& write) {
  const auto started = Clock::now();
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    int rc = 0;
    try {
      write();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", program, e.what());
      rc = 1;
    }
    std::fflush(nullptr);
    _exit(rc);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::fprintf(stderr, "%s: input drawings %s in %.1f s\n", program, ok ? "written" : "NOT written",
               std::chrono::duration<double>(Clock::now() - started).count());
  return ok;
}

// Runs measure in a forked child, as a fresh process (the qdw tool) would meet it: a heap that
// holds nothing yet, and pages the system has still to hand out. measure gives the wall and CPU
// seconds of what it timed; false when the child failed or gave no time.
inline bool TimeInChild(const std::function<std::pair<double, double>()>& measure, double* wall,
                        double* cpu) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    double times[2] = {-1, -1};
    try {
      const auto [w, c] = measure();
      times[0] = w;
      times[1] = c;
    } catch (...) {
    }
    [[maybe_unused]] auto written = write(fds[1], times, sizeof times);
    _exit(0);  // what it made is let go with the process
  }
  close(fds[1]);
  double times[2] = {-1, -1};
  const bool ok = child > 0 && read(fds[0], times, sizeof times) == sizeof times && times[0] >= 0;
  close(fds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  if (ok) *wall = times[0], *cpu = times[1];
  return ok;
}

// Each iteration of state runs measure in a fresh child process (TimeInChild) and is timed by
// what it gives; wall and cpu add up the seconds. False, with the benchmark skipped, when a
// child fails.
inline bool FreshProcessIterations(benchmark::State& state,
                                   const std::function<std::pair<double, double>()>& measure,
                                   double* wall, double* cpu) {
  for (auto _ : state) {
    double w = 0, c = 0;
    if (!TimeInChild(measure, &w, &c)) {
      state.SkipWithError("the child process failed");
      return false;
    }
    state.SetIterationTime(w);
    *wall += w;
    *cpu += c;
  }
  return true;
}

// One run of a program as a child process: its wall-clock seconds, CPU seconds and peak
// resident set. A spawned child's peak as the kernel reports it includes the peak of the
// process it was spawned from (posix_spawn shares this process's memory until the exec), so
// children are best run while this process is still small.
struct ChildRun {
  bool ok = false;
  double wall = 0, cpu = 0, peakBytes = 0;
};

// Runs argv (argv[0] the program's path) with this process's environment but registry as
// QDW_REGISTRY_DIR; ok when it exits with 0.
inline ChildRun RunChild(const std::vector<std::string>& argv, const fs::path& registry) {
  const std::string registryVariable = "QDW_REGISTRY_DIR=" + registry.string();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("QDW_REGISTRY_DIR=", 0) != 0) env.push_back(*e);
  env.push_back(const_cast<char*>(registryVariable.c_str()));
  env.push_back(nullptr);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ChildRun run;
  const auto start = Clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, args[0], nullptr, nullptr, args.data(), env.data()) != 0) return run;
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  run.wall = std::chrono::duration<double>(Clock::now() - start).count();
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The synthetic drawings of both sizes, each built once and handed to save.
inline void ForEachSynthetic(const std::function<void(std::int64_t lines, qdwgen::DrawingBuilder&)>& save) {
  qdwgen::ModuleRegistration module;
  for (std::int64_t n : {kSmall, kLarge}) {
    qdwgen::DrawingBuilder builder;
    qdwgen::BuildSynthetic(builder, {.lines = n});
    save(n, builder);
  }
}

// Mean seconds per iteration by measurement name, in wall-clock and CPU time, and other values.
struct Results {
  std::map<std::string, double> seconds;
  std::map<std::string, double> cpuSeconds;
  std::map<std::string, double> values;

  void Record(const std::string& name, double wall, double cpu, double iterations) {
    seconds[name] = wall / iterations;
    cpuSeconds[name] = cpu / iterations;
  }

  // Prints a/b against its target (at most, or at least), in both measures of time.
  void Ratio(const char* what, const std::string& a, const std::string& b, double target,
             bool atMost = true) {
    if (!seconds.count(a) || !seconds.count(b)) return;
    const double wall = seconds[a] / seconds[b], cpu = cpuSeconds[a] / cpuSeconds[b];
    auto met = [&](double v) { return atMost ? v <= target : v >= target; };
    std::printf("%-46s %7.2f wall %7.2f cpu   target %s %5.2f   %s\n", what, wall, cpu,
                atMost ? "<=" : ">=", target,
                met(wall) && met(cpu)   ? "met"
                : met(wall) || met(cpu) ? "met in one measure only"
                                        : "MISSED");
  }

  // Prints a/b, in both measures of time, with no target.
  void Share(const char* what, const std::string& a, const std::string& b) {
    if (!seconds.count(a) || !seconds.count(b)) return;
    std::printf("%-46s %7.2f wall %7.2f cpu\n", what, seconds[a] / seconds[b],
                cpuSeconds[a] / cpuSeconds[b]);
  }

  // Prints a measured value against the bound it must stay under.
  void Below(const char* what, const std::string& key, double bound, const char* unit) {
    if (!values.count(key)) return;
    const double v = values[key];
    std::printf("%-46s %7.2f %-26s target <  %5.2f   %s\n", what, v, unit, bound,
                v < bound ? "met" : "MISSED");
  }
};

// The median of samples with the lowest and highest.
struct Spread {
  double median, low, high;
};
inline Spread Of(std::vector<double> v) {
  if (v.empty()) return {0, 0, 0};
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

// A benchmark program's main: a scratch folder, the inputs written into it by write in a child
// process, then the benchmarks run with the module registered (after setUp), and report.
inline int Main(int argc, char** argv, const char* program,
                const std::function<void(const fs::path&)>& write,
                const std::function<void(const fs::path&)>& setUp,
                const std::function<void()>& report) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ScratchFolder folder(std::string("qdw-") + program + "-");
  if (!WriteInChild(program, [&] { write(folder.Path()); })) return 1;
  int rc = 0;
  try {
    qdwgen::ModuleRegistration module;
    setUp(folder.Path());
    benchmark::RunSpecifiedBenchmarks();
    report();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    rc = 1;
  }
  benchmark::Shutdown();
  return rc;
}

}  // namespace bench
