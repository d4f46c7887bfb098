/*
 * Carries out recorder commands, either on a RecorderWorker's own thread from its queue or on the
 * caller's thread through carryOut. Recorder runs each command and device type query under one
 * mutex, and lets JobLock refuse a command before the carrier sees it. Both paths repeat a command
 * the carrier asks to repeat while its request is still pending, wait out the outcome's delay, and
 * then complete the request in PendingRequests.
 */
#include "recorders/aspi/recorder_worker.h"

namespace tavrin::aspilib {

std::optional<uint8_t> Recorder::deviceType() {
    const std::lock_guard lock(mutex_);
    return carrier_->deviceType();
}

Outcome Recorder::execute(Command& command) {
    const std::lock_guard lock(mutex_);
    // A refused command gets its conflict outcome without reaching the carrier. The admission runs
    // under the same mutex, so the claim stays in step with the commands it guards.
    if (auto refused = jobLock_.admit(command)) return *refused;
    return carrier_->execute(command);
}

// thread_ is the last member, so every other member is set up before run starts.
RecorderWorker::RecorderWorker(Recorder& recorder, PendingRequests& pending)
    : recorder_(recorder), pending_(pending), thread_([this] { run(); }) {}

RecorderWorker::~RecorderWorker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Queued jobs are dropped without completion, and their requests stay pending.
        jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void RecorderWorker::enqueue(uint64_t ticket, Command command) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(Job{ticket, std::move(command)});
    }
    wake_.notify_one();
}

void RecorderWorker::carryOut(Recorder& recorder, PendingRequests& pending, uint64_t ticket, Command& command) {
    Outcome outcome = recorder.execute(command);
    while (outcome.again && pending.pending(ticket)) {
        std::this_thread::sleep_for(kAskAgain);
        outcome = recorder.execute(command);
    }
    // A hung command, or one whose request was aborted while it was held, is left without
    // completion.
    if (outcome.hang || outcome.again) return;
    if (outcome.delay.count() > 0) std::this_thread::sleep_for(outcome.delay);
    pending.complete(ticket, command, outcome);
}

bool RecorderWorker::waitFor(std::chrono::nanoseconds delay) {
    std::unique_lock lock(mutex_);
    // wait_for with a predicate returns true when stopping_ was set, and this turns it into false;
    // a plain timeout gives true.
    return !wake_.wait_for(lock, delay, [this] { return stopping_; });
}

void RecorderWorker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // An aborted request is not worth sending any more.
        if (!pending_.pending(job.ticket)) continue;
        Outcome outcome = recorder_.execute(job.command);
        // A held command is asked again until the drive answers or the request is
        // given up on; the queue behind it waits, as behind a drive that is busy.
        while (outcome.again && pending_.pending(job.ticket)) {
            // A stop during the wait ends the thread at once and leaves the job without
            // completion.
            if (!waitFor(kAskAgain)) return;
            outcome = recorder_.execute(job.command);
        }
        if (outcome.hang || outcome.again) continue;
        if (outcome.delay.count() > 0 && !waitFor(outcome.delay)) return;
        pending_.complete(job.ticket, job.command, outcome);
    }
}

}  // namespace tavrin::aspilib
