// The program's commands over generated guides (bench/GuideInput.h), each run as its own
// process, as a user runs it:
// - BM_DumpDetails/ROWS: `kestrival dump --details` over a guide whose DVB EIT schedule page
//   lists ROWS events (160 a service): its time, and rows/s, which stay the same for 4,000
//   and 16,000 rows when a row's details cost the same however long the list is;
//   BM_DumpDetailsLargeMultiplex the same over 10,000 services with 18 events each.
// - BM_EpgPeakMemory/json: `kestrival epg` (XMLTV, or JSON with 1) over a guide of 10,000
//   services with 18 events each (180,000 programmes): the peak resident memory of the
//   process, beside that of `kestrival summary` on the same input (the graph and its store
//   alone) and the size of the document written.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/GuideInput.h"

extern char** environ;

namespace {

struct SRun {
    bool ok = false;
    double seconds = 0;
    double peakMegabytes = 0;  // the process's peak resident set
};

// Runs the program with its output to `output` and its errors away; waits for it.
SRun RunProgram(const std::vector<std::string>& args, const std::string& output) {
    std::vector<std::string> command = {KESTRIVAL_PROGRAM};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : command) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    SRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return run;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double FileMegabytes(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) / (1024.0 * 1024.0) : 0;
}

// kestrival dump --details over the guide of `shape`: its schedule page lists every event.
void DumpDetails(benchmark::State& state, const bench::SGuideShape& shape) {
    const std::string input = bench::GuideFile(shape);
    if (input.empty()) {
        state.SkipWithError("the guide file cannot be written in /tmp");
        return;
    }
    for (auto _ : state) {
        const SRun run = RunProgram({"dump", "--details", input}, "/dev/null");
        if (!run.ok) {
            state.SkipWithError("kestrival dump --details failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        state.counters["peak_MB"] = run.peakMegabytes;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * shape.servicesPerStream *
                            shape.eventsPerService);
}

void BM_DumpDetails(benchmark::State& state) {
    const auto rows = static_cast<unsigned>(state.range(0));
    DumpDetails(state, {1, rows / 160, 160});
}
BENCHMARK(BM_DumpDetails)->Arg(4000)->Arg(16000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same over a multiplex of 10,000 services with 18 events each: 180,000 rows on the
// actual schedule page, a few for each service.
void BM_DumpDetailsLargeMultiplex(benchmark::State& state) { DumpDetails(state, {1, 10000, 18}); }
BENCHMARK(BM_DumpDetailsLargeMultiplex)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EpgPeakMemory(benchmark::State& state) {
    const bool json = state.range(0) != 0;
    const std::string input = bench::GuideFile({100, 100, 18});
    const std::string output = "/tmp/kestrival-bench-guide" + std::string(json ? ".json" : ".xml");
    if (input.empty()) {
        state.SkipWithError("the guide file cannot be written in /tmp");
        return;
    }
    SRun epg, summary;
    for (auto _ : state) {
        std::vector<std::string> args = {"epg"};
        if (json) args.push_back("--json");
        args.push_back(input);
        epg = RunProgram(args, output);
        summary = RunProgram({"summary", input}, "/dev/null");
        if (!epg.ok || !summary.ok) {
            state.SkipWithError("kestrival epg or summary failed");
            return;
        }
        state.SetIterationTime(epg.seconds);
    }
    state.counters["epg_peak_MB"] = epg.peakMegabytes;
    state.counters["summary_peak_MB"] = summary.peakMegabytes;
    state.counters["document_MB"] = FileMegabytes(output);
    state.counters["input_MB"] = FileMegabytes(input);
    std::remove(output.c_str());
}
BENCHMARK(BM_EpgPeakMemory)->ArgName("json")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
