/*
 * Runs a read-back job on a worker thread while this thread polls the job's shared VerifyState
 * counters, draws "verifying" progress lines and turns Ctrl-C into the state's abort request.
 * ReportVerify turns the job's outcome into the digest line or a CommandFailure.
 * VerifyWrittenSession chains the two for a disc just written.
 */
#include "cli/verify_job.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/commands.h"
#include "cli/compilation_sources.h"
#include "cli/progress_line.h"
#include "cli/write_job.h"

namespace tavrin::cli {
namespace {

// Counters are read this often; ProgressLine decides how often a line is actually shown.
constexpr auto kPollInterval = std::chrono::milliseconds(100);

}  // namespace

bool RunVerifyJob(const std::function<void(writing::VerifyState&)>& job) {
    writing::VerifyState state;
    std::atomic<bool> ended{false};
    const InterruptStopsJob interrupt;
    std::thread worker([&] {
        job(state);
        ended = true;
    });
    ProgressLine progress(ProgressLine::OnTerminal());
    RateMeter rate;
    // A zero sample at the start lets a job that ends before the first poll still show a speed.
    rate.Add(Clock::now(), 0);
    const auto show = [&] {
        const int64_t done = state.BytesVerified.load();
        rate.Add(Clock::now(), done);
        return VerifyProgressText(done, state.TotalBytes.load(), rate.BytesPerSecond());
    };
    bool stopping = false;
    while (!ended.load()) {
        std::this_thread::sleep_for(kPollInterval);
        // `stopping` prints the notice only once; the loop then waits for the job to notice
        // AbortRequested and return.
        if (interrupt.Requested() && !stopping) {
            progress.Break();
            fmt::print(stderr, "interrupted: the verify stops after the read in progress\n");
            stopping = true;
            state.AbortRequested = true;
        }
        progress.Show(show());
    }
    // The job has ended, so the closing line shows its final counters.
    worker.join();
    progress.Finish(show());
    return stopping;
}

void ReportVerify(const writing::VerifyOutcome& outcome, bool interrupted) {
    if (outcome.passed) {
        fmt::print("verified: {} blocks, sha256 {}\n", outcome.blocks, writing::HexOf(outcome.sha256));
        std::fflush(stdout);
        return;
    }
    // An interrupted or aborted read-back exits with kAborted; any other failure exits with
    // kFailed.
    throw CommandFailure(Shown(outcome.text), interrupted || outcome.aborted ? kAborted : kFailed);
}

void VerifyWrittenSession(TvxCDBurner& burner, const writing::DiscWriter& writer,
                          std::function<std::string(uint64_t block)> owner, const drive::SleepFn& waits) {
    const auto written = writer.Written();
    if (!written) throw CommandFailure("nothing was written that could be verified");
    const writing::VerifyOptions options{.sleep = waits, .owner = std::move(owner)};
    writing::VerifyOutcome outcome;
    const bool interrupted = RunVerifyJob(
        [&](writing::VerifyState& state) { outcome = writing::VerifyDisc(burner, *written, options, state); });
    ReportVerify(outcome, interrupted);
}

}  // namespace tavrin::cli
