// MaterialSecondListing: the same folder listed again by a new process that
// has only the file checker's verdicts kept by the first listing (a later
// start of the program), beside the listing of the same files in the process
// that knows their verdicts already. Targets: the second start at most 1.5x
// the in-process listing, for 1,000 files (group MaterialSecondListing) and
// for 10,000 entries (MaterialSecondListing10k, hard links to the same files,
// times per 1,000); the second start's time per file flat from 1,000 to
// 10,000 (MaterialSecondListingPerFile, at most 1.1x). The first start (a
// new process without kept verdicts, the checker's helper reading every file)
// is printed beside it in the 1,000 files' group.
//
// Each start is a child process (this program with kChildOption) that lists
// the folder once with the materials load controller and prints the time of
// that listing alone. The second starts also print the ratios of runs that
// alternate with their baselines (counters "ratio_alternating_..."), which a
// load that changes between benchmarks does not skew.

#include <benchmark/benchmark.h>

#include "BenchScratch.h"
#include "ListingFolders.h"

#include <Libraries/Materials/Files/MaterialFileGate.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

using lxbench::listing::kFiles;
using lxbench::listing::kLinks;
using lxbench::listing::list;

const char* const kChildOption = "--second-listing-child";

lxbench::Scratch& scratch()
{
    static lxbench::Scratch s("material-second-listing-bench-");
    return s;
}

const std::string& folder1k() { return lxbench::listing::folder1k(scratch()); }
const std::string& folder10k() { return lxbench::listing::folder10k(scratch()); }

// The child: one listing, as the program's first, with the verdicts kept in
// `verdictFolder`; prints the entries listed and the listing's seconds.
int listingChild(const std::string& folder, const std::string& verdictFolder)
{
    lxbench::listing::useChecker(verdictFolder);
    const auto start = std::chrono::steady_clock::now();
    const std::size_t listed = list(folder);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%zu %.6f\n", listed, elapsed.count());
    // Ends as the program does: a start that left its marks would have the
    // next check every file it read under a kept verdict again.
    Libraries::Materials::Files::MaterialFileGate::finishRun(true);
    return listed > 0 ? 0 : 1;
}

// Runs a child; answers the seconds of its listing, negative when it failed.
double childListing(const std::string& folder, const std::string& verdictFolder)
{
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return -1.0;
    const std::string command = "'" + std::string(self, static_cast<std::size_t>(length)) + "' " + kChildOption +
                                " '" + folder + "' '" + verdictFolder + "'";
    FILE* child = popen(command.c_str(), "r");
    std::size_t listed = 0;
    double seconds = -1.0;
    const bool read = child && std::fscanf(child, "%zu %lf", &listed, &seconds) == 2;
    const int status = child ? pclose(child) : -1;
    return read && status == 0 && listed > 0 ? seconds : -1.0;
}

// The verdicts the first listing of `folder` kept (made once, by a child).
const std::string& keptVerdictsOf(const std::string& folder)
{
    static std::map<std::string, std::string> made;
    auto found = made.find(folder);
    if (found == made.end()) {
        const std::string verdicts = folder + "-verdicts";
        if (childListing(folder, verdicts) < 0)
            throw std::runtime_error("the first listing failed");
        found = made.emplace(folder, verdicts).first;
    }
    return found->second;
}

// The listing in this process, every verdict known here (the first listing,
// untimed, takes them from the kept ones); time per 1,000 entries.
void runInProcess(benchmark::State& state, const std::string& folder, int perThousand)
{
    lxbench::listing::useChecker(keptVerdictsOf(folder));
    list(folder);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(list(folder));
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count() / perThousand);
    }
}

// A new process with the verdicts of the first listing; time per 1,000. On
// a busy machine the load changes between one benchmark and the next, so each
// iteration also lists the folder in this process (and, given `smaller`, the
// 1,000 files in a new process) right after: the ratios of those alternating
// runs are printed as counters beside the ratios of the groups.
void runSecondStart(benchmark::State& state, const std::string& folder, int perThousand,
                    const std::string* smaller = nullptr)
{
    const std::string& verdicts = keptVerdictsOf(folder);
    lxbench::listing::useChecker(verdicts);
    list(folder);
    double started = 0.0, inProcess = 0.0, smallerStarted = 0.0;
    for (auto _ : state) {
        const double seconds = childListing(folder, verdicts);
        if (seconds < 0) {
            state.SkipWithError("the listing child failed");
            return;
        }
        state.SetIterationTime(seconds / perThousand);
        started += seconds;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(list(folder));
        inProcess += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (smaller) {
            const double small = childListing(*smaller, keptVerdictsOf(*smaller));
            if (small < 0) {
                state.SkipWithError("the listing child failed");
                return;
            }
            smallerStarted += small;
        }
    }
    state.counters["ratio_alternating_to_in_process"] = started / inProcess;
    if (smaller)
        state.counters["ratio_alternating_per_file_to_1000_files"] = started / perThousand / smallerStarted;
}

// A new process without kept verdicts: the checker reads every file.
void runFirstStart(benchmark::State& state, const std::string& folder)
{
    int run = 0;
    for (auto _ : state) {
        const std::string verdicts = scratch().file("first-" + std::to_string(run++));
        const double seconds = childListing(folder, verdicts);
        if (seconds < 0) {
            state.SkipWithError("the listing child failed");
            return;
        }
        state.SetIterationTime(seconds);
        std::filesystem::remove_all(verdicts);
    }
}

void BM_InProcess1k(benchmark::State& state) { runInProcess(state, folder1k(), 1); }
void BM_SecondStart1k(benchmark::State& state) { runSecondStart(state, folder1k(), 1); }
void BM_FirstStart1k(benchmark::State& state) { runFirstStart(state, folder1k()); }
void BM_InProcess10k(benchmark::State& state) { runInProcess(state, folder10k(), kLinks); }
void BM_SecondStart10k(benchmark::State& state) { runSecondStart(state, folder10k(), kLinks, &folder1k()); }

} // namespace

// Every benchmark of a group runs the same number of iterations, so that
// the ratio script pairs each with its group's baseline.
BENCHMARK(BM_InProcess1k)->Name("MaterialSecondListing/baseline_in_process_verdicts_known")->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_SecondStart1k)->Name("MaterialSecondListing/second_start_kept_verdicts")->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_FirstStart1k)->Name("MaterialSecondListing/first_start_with_helper")->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_InProcess10k)->Name("MaterialSecondListing10k/baseline_in_process_per_1000")->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_SecondStart10k)->Name("MaterialSecondListing10k/second_start_per_1000")->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_SecondStart1k)->Name("MaterialSecondListingPerFile/baseline_second_start_1000_files")->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_SecondStart10k)->Name("MaterialSecondListingPerFile/second_start_10000_files_per_1000")->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == kChildOption)
        return listingChild(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
