/*
 * Renders many drawings by running this same program once for each, in up to o_.jobs processes at
 * a time. Run() settles the output names, starts workers and waits until one ends or passes its
 * deadline; End() then reads the report the worker wrote to a temporary file, and Finish() and
 * Tell() pass the outcome on. Separate outputs are told as they come, but a book's parts are
 * appended and told in input order. next_ counts the drawings started, appended_ those through in
 * book order and done_ those told; the loop runs until done_ reaches the total.
 */
#include "batch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/render/pdf_book.h"
#include "platform/error_text.h"
#include "platform/output_file.h"
#include "platform/process.h"
#include "platform/system.h"
#include "session.h"
#include "text_escape.h"
#include "worker_report.h"

namespace qdw::tool {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Checked before each read, so a report can end up to 4095 bytes over it.
constexpr std::size_t kMaxReport = 1 << 20;

void Progress(std::size_t done, std::size_t total) {
  constexpr int kWidth = 30;
  // For 10 of 40 this is 30 x 10 / 40 = 7 marks, cut down to a whole number. An empty batch shows
  // a full bar. The carriage return redraws the bar in place, and the line is ended only once all
  // are done.
  const int filled = total ? static_cast<int>(kWidth * done / total) : kWidth;
  std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
               std::string(kWidth - filled, ' ').c_str(), done, total);
  if (done == total) std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::string Lower(std::string text) {
  // Only A to Z change, so the result does not depend on the locale and other bytes are compared
  // as they are.
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The output of each drawing of a batch in folder: at its place below the folder, named after
// it, and where names still coincide (compared without case, as some file systems do: x.qDw
// and X.QDW, or x.qDw and x.dwg) made unique with "-2", "-3", ... A drawing keeps its own name
// when another takes a numbered one; each renaming is told.
std::vector<std::string> BatchOutputs(const std::vector<BatchInput>& inputs,
                                      const std::string& folder, const char* extension) {
  std::vector<std::string> stems(inputs.size());
  std::set<std::string> taken;
  std::vector<std::size_t> clashing;
  auto stemOf = [](const BatchInput& input) {
    const fs::path relative(input.relative);
    return (relative.parent_path() / relative.stem()).string();
  };
  // The first pass gives out every name that is free as it stands, and only then are numbers
  // tried. So x.qDw, x.dwg and x-2.qDw become x, x-3 and x-2: the third keeps its own name.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string stem = stemOf(inputs[i]);
    if (taken.insert(Lower(stem)).second)
      stems[i] = stem;
    else
      clashing.push_back(i);
  }
  for (std::size_t i : clashing) {
    const std::string stem = stemOf(inputs[i]);
    std::string unique;
    // The insert in the condition both tests a name and reserves it, so two clashing drawings
    // cannot get the same number.
    for (int n = 2; unique.empty() || !taken.insert(Lower(unique)).second; ++n)
      unique = stem + "-" + std::to_string(n);
    stems[i] = unique;
    // Only a notice: it does not count towards the batch's failures.
    FileFailed(inputs[i].path,
               "written as " + unique + extension + ": another file of the batch has its name");
  }
  std::vector<std::string> outputs;
  // The extension is added to the stem, not swapped in, so a stem with a dot such as "a.b" keeps
  // all of it.
  for (const std::string& stem : stems)
    outputs.push_back((fs::path(folder) / (stem + extension)).string());
  return outputs;
}

// A worker's report, from the file its standard output went to.
std::string ReadReport(const std::string& path) {
  std::string text;
  HANDLE file = platform::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // No readable report gives an empty text; End() then judges the worker by its signal or exit
  // status.
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD read = 0;
  while (text.size() < kMaxReport &&
         platform::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    text.append(buffer, read);
  platform::CloseHandle(file);
  return text;
}

// A failure in words without the code its message ends with.
std::string Words(const std::string& error, const std::string& code) {
  // With the code NOT_WRITTEN, "disk full (NOT_WRITTEN)" becomes "disk full". A message made of
  // the suffix alone is kept, so the result is not empty.
  const std::string suffix = " (" + code + ")";
  if (!code.empty() && error.size() > suffix.size() &&
      error.compare(error.size() - suffix.size(), suffix.size(), suffix) == 0)
    return error.substr(0, error.size() - suffix.size());
  return error;
}

std::string JsonString(const std::string& text) {
  return "\"" + qdw::JsonEscape(text) + "\"";
}

std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + JsonString(items[i]);
  return out + "]";
}

class Batch {
 public:
  // The options and the plan are held by reference and must outlive the batch. results_ gets its
  // full size here and never grows, so references into it stay valid.
  Batch(const Options& o, const BatchPlan& plan)
      : o_(o), plan_(plan), results_(plan.inputs.size()) {
    DWORD consoleMode = 0;
    // The console query fails when standard error goes to a file or a pipe, and no progress bar is
    // drawn then.
    tty_ = !o.quiet &&
           platform::GetConsoleMode(platform::GetStdHandle(STD_ERROR_HANDLE), &consoleMode);
  }

  int Run() {
    std::string error;
    if (plan_.folder) {
      std::error_code ec;
      fs::create_directories(o_.output, ec);
      // The folder's existence decides, not the result of creating it, since that also reports
      // false for a folder that was already there.
      if (!fs::is_directory(o_.output, ec))
        return Usage("render", "cannot make the folder " + o_.output);
      outputs_ = BatchOutputs(plan_.inputs, o_.output, Extension(plan_.format));
      reportBeside_ = (fs::path(o_.output) / "qdw-report").string();
    } else {
      if (!plan_.book) outputs_ = {o_.output};
      reportBeside_ = o_.output;
    }
    if (plan_.book && !book_.Open(o_.output, &error)) return Failed(error);
    self_ = platform::ProgramFileName();
    // A book's parts wait to be added in order; a drawing slow to finish holds back at most
    // this many behind it.
    const std::size_t ahead = static_cast<std::size_t>(o_.jobs) * 4;

    const std::size_t total = plan_.inputs.size();
    if (tty_) Progress(0, total);
    while (done_ < total) {
      // A book also limits how far the start may run ahead: with 4 jobs, drawing 16 waits until
      // drawing 0 is through, which bounds the number of finished parts kept on disk.
      while (next_ < total && static_cast<int>(running_.size()) < o_.jobs &&
             (!plan_.book || next_ < appended_ + ahead)) {
        Start(next_++);
        if (book_.Broken()) return Failed("cannot write " + o_.output);
      }
      // Happens when the drawings just started all failed before they had a process. They have
      // been told already, so the loop goes on to the next ones or ends.
      if (running_.empty()) continue;
      DWORD wait = platform::INFINITE;
      if (o_.timeout > 0) {
        const auto first = std::min_element(
            running_.begin(), running_.end(),
            [](const Worker& a, const Worker& b) { return a.deadline < b.deadline; });
        // Rounded up, so that the wait does not end just short of the deadline and come round
        // again with nothing to stop. A deadline already past gives 0.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(first->deadline - Clock::now()).count();
        wait = static_cast<DWORD>(std::max<long long>(left, 0));
      }
      std::vector<platform::Process*> processes;
      for (Worker& w : running_) processes.push_back(&w.process);
      const int ended = platform::Process::WaitForAny(processes, wait);
      if (ended < 0) {
        // Every worker past its time is stopped, and its drawing reported.
        for (std::size_t i = running_.size(); i-- > 0;) {
          if (Clock::now() < running_[i].deadline) continue;
          running_[i].process.Kill();
          End(i, "stopped after " + std::to_string(o_.timeout) + " s (--timeout)", "TIMEOUT");
        }
      } else {
        End(static_cast<std::size_t>(ended), "", "");
      }
      if (book_.Broken()) return Failed("cannot write " + o_.output);
    }
    if (plan_.book && !book_.Finish(&error)) return Failed(error);
    return failures_ ? kFailed : 0;
  }

 private:
  struct Worker {
    platform::Process process;
    std::size_t input;
    Clock::time_point started, deadline;
    // Kept as long as the worker runs, since the worker's standard output goes to this file.
    std::unique_ptr<platform::TemporaryName> report;
  };
  struct Result {
    bool finished = false;
    WorkerReport report;
    double seconds = 0;
    std::unique_ptr<platform::TemporaryName> part;  // a book's pages, until they are added
    std::vector<std::size_t> pages;                 // their numbers in the book, from 1
  };

  // Each drawing in a fresh process: the add-in's process-wide counters then never make one
  // drawing's output depend on the drawings loaded before it.
  void Start(std::size_t k) {
    const BatchInput& input = plan_.inputs[k];
    Result& result = results_[k];
    std::string error;
    // Goes through Fail() like any other failure, so that a book does not wait for this drawing
    // for ever.
    if (!input.failure.empty()) return Fail(k, input.failure, "FOLDER_UNREADABLE");
    std::string target;
    if (plan_.book) {
      result.part = std::make_unique<platform::TemporaryName>();
      if (!result.part->Reserve(o_.output, &error)) return Fail(k, error, "NOT_WRITTEN");
      target = result.part->Name();
    } else {
      target = outputs_[k];
      std::error_code ec;
      const fs::path folder = fs::path(target).parent_path();
      if (!folder.empty() && !fs::create_directories(folder, ec) && !fs::is_directory(folder, ec))
        return Fail(k, "cannot make the folder " + folder.string(), "NOT_WRITTEN");
    }
    auto report = std::make_unique<platform::TemporaryName>();
    if (!report->Reserve(reportBeside_, &error)) return Fail(k, error, "NOT_WRITTEN");
    // The format is the extension without its dot: ".svg" + 1 is "svg".
    std::vector<std::string> args = {self_,  "render",   "-o",
                                     target, "--format", std::string(Extension(plan_.format) + 1)};
    args.insert(args.end(), o_.forwarded.begin(), o_.forwarded.end());
    args.push_back(o_.json || plan_.book ? "--report-facts" : "--report");
    if (plan_.book) args.push_back("--pdf-part");
    // The "--" ends the options, so a path that begins with a dash is still read as the input.
    args.insert(args.end(), {"--", input.path});
    platform::ProcessOptions options;
    options.standardOutput = report->Name();
    platform::Process process;
    if (FAILED(process.Start(args, options)))
      return Fail(
          k, "cannot start a worker process: " + platform::SystemMessage(platform::GetLastError()),
          "WORKER_FAILED");
    const Clock::time_point now = Clock::now();
    running_.push_back(
        {std::move(process), k, now, now + std::chrono::seconds(o_.timeout), std::move(report)});
  }

  // The worker at index has ended (or was stopped with why).
  void End(std::size_t index, const std::string& why, const char* code) {
    // Taken out of the list before anything else, as erasing it shifts the workers behind it.
    Worker worker = std::move(running_[index]);
    running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(index));
    Result& result = results_[worker.input];
    result.seconds = std::chrono::duration<double>(Clock::now() - worker.started).count();
    result.report = ParseReport(ReadReport(worker.report->Name()));
    // The first cause that applies wins: a timeout, then a signal, then a failing exit status. The
    // first two replace any error in the report, while an exit status gives way to the worker's
    // own message.
    if (!why.empty()) {
      result.report.error = why, result.report.code = code;
    } else if (const int signal = worker.process.Signal()) {
      result.report.error = "the worker process crashed (signal " + std::to_string(signal) + ")";
      result.report.code = "CRASHED";
    } else if (worker.process.ExitCode() != 0 && result.report.error.empty()) {
      result.report.error = "the worker process failed (exit status " +
                            std::to_string(worker.process.ExitCode()) + ")";
      result.report.code = "WORKER_FAILED";
    }
    // A failed drawing names no outputs, even if its report listed some.
    if (!result.report.error.empty()) result.report.outputs.clear();
    Finish(worker.input);
  }

  void Fail(std::size_t k, const std::string& why, const char* code) {
    results_[k].report.error = why;
    results_[k].report.code = code;
    Finish(k);
  }

  // A drawing is through: a book takes its pages once those before it are in.
  void Finish(std::size_t k) {
    results_[k].finished = true;
    if (!plan_.book) return Tell(k);
    // If drawing 2 ends first, nothing happens yet. When 0 ends it is added alone, and when 1 ends
    // both 1 and 2 go in. A failed drawing is passed over here and does not hold back the rest.
    for (; appended_ < results_.size() && results_[appended_].finished; ++appended_) {
      Result& r = results_[appended_];
      if (r.report.error.empty()) {
        // The page numbers come from the count before and after: with 5 pages in the book, a part
        // of 3 gets 6, 7 and 8.
        const std::size_t before = book_.PageCount();
        std::string error;
        if (book_.Append(r.part->Name(), plan_.inputs[appended_].relative, &error)) {
          for (std::size_t page = before + 1; page <= book_.PageCount(); ++page)
            r.pages.push_back(page);
          r.report.outputs = {o_.output};
        } else {
          r.report.error = error, r.report.code = "NOT_WRITTEN";
        }
      }
      // Given up as soon as its turn is over, whether the pages went in or not, instead of being
      // held until the batch ends.
      r.part.reset();
      Tell(appended_);
    }
  }

  // What became of a drawing: its failure on standard error; its line, or its JSON object, on
  // standard output.
  void Tell(std::size_t k) {
    const Result& r = results_[k];
    const BatchInput& input = plan_.inputs[k];
    const bool ok = r.report.error.empty();
    // Blanks the progress bar first, so that messages do not run into what is left of it.
    if (tty_) std::fprintf(stderr, "\r%*s\r", 50, "");
    if (!ok) {
      ++failures_;
      FileFailed(input.path, r.report.error);
    }
    // The JSON line is written for failures too and even when quiet is set; the plain line below
    // is for successes only.
    if (o_.json) {
      std::string pages;
      for (std::size_t p : r.pages) pages += (pages.empty() ? "" : ",") + std::to_string(p);
      std::printf(
          "{\"input\":%s,\"outputs\":%s,%s\"sheets\":%s,\"entities\":%s,\"seconds\":%s,\"status\":"
          "\"%s\","
          "\"error\":%s,\"code\":%s}\n",
          JsonString(input.path).c_str(), JsonList(r.report.outputs).c_str(),
          plan_.book ? ("\"pages\":[" + pages + "],").c_str() : "",
          JsonList(ok ? r.report.sheets : std::vector<std::string>{}).c_str(),
          r.report.entities ? std::to_string(*r.report.entities).c_str() : "null",
          qdw::JsonNumber(std::round(r.seconds * 1000) / 1000).c_str(), ok ? "ok" : "failed",
          ok ? "null" : JsonString(Words(r.report.error, r.report.code)).c_str(),
          ok ? "null" : JsonString(r.report.code).c_str());
    } else if (ok && !o_.quiet) {
      std::string line = qdw::MessageEscape(input.path) + " ->";
      for (const std::string& output : r.report.outputs) line += " " + qdw::MessageEscape(output);
      // The pages of one drawing follow each other, so the first and the last describe them all,
      // as in "pages 6-8".
      if (!r.pages.empty())
        line += r.pages.size() == 1 ? " page " + std::to_string(r.pages.front())
                                    : " pages " + std::to_string(r.pages.front()) + "-" +
                                          std::to_string(r.pages.back());
      std::printf("%s\n", line.c_str());
    }
    // Sent out at once, so a program reading the output through a pipe gets each result as it
    // comes.
    std::fflush(stdout);
    ++done_;
    if (tty_) Progress(done_, plan_.inputs.size());
  }

  const Options& o_;
  const BatchPlan& plan_;
  std::vector<Result> results_;
  std::vector<std::string> outputs_;
  std::string reportBeside_, self_;
  qdw::host::PdfBook book_;
  std::vector<Worker> running_;
  std::size_t next_ = 0, done_ = 0, failures_ = 0, appended_ = 0;
  bool tty_ = false;
};

}  // namespace

// The leading dot is part of the result. Any format not named here is taken as PDF.
const char* Extension(qdw::host::OutputFormat f) {
  return f == qdw::host::OutputFormat::kSvg    ? ".svg"
         : f == qdw::host::OutputFormat::kPng  ? ".png"
         : f == qdw::host::OutputFormat::kHtml ? ".html"
                                               : ".pdf";
}

int RunBatch(const Options& o, const BatchPlan& plan) {
  return Batch(o, plan).Run();
}

}  // namespace qdw::tool
