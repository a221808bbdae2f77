/*
 * Takes registrations, probes and tasks from any thread into queues guarded by one mutex, and runs
 * all of them on a single thread that alone uses the store. Each wakeup takes everything queued at
 * once: the registrations are stored in one add call, then the probes are answered and the tasks
 * run, so each probe or task comes after the transaction holding what was queued before it.
 * waitingBytes_ counts only what is still queued, for the limits, while the atomics also count the
 * batch being stored until its callbacks have run.
 */
#include "server/store/RegistrationWriter.h"

#include <numeric>

// thread_ is the last member declared, so run() starts only once the queues, limits and callbacks
// above it exist.
RegistrationWriter::RegistrationWriter(RegistrationStore& store, Limits limits,
                                       std::function<void(const Committed&)> afterEachStore, Log log)
    : store_(store), limits_(limits), afterEachStore_(std::move(afterEachStore)), log_(std::move(log)),
      thread_([this] { run(); })
{
}

// Joining here means run() never touches the writer's members after they are destroyed.
RegistrationWriter::~RegistrationWriter() { stop(); }

bool RegistrationWriter::submit(RegistrationFieldValues values, Stored stored)
{
    // The sum of the twelve fields' sizes: fields of 10 and 20 bytes with the rest empty give 30.
    const std::size_t bytes = std::accumulate(values.begin(), values.end(), std::size_t(0),
                                              [](std::size_t sum, const std::string& v) { return sum + v.size(); });
    {
        const std::lock_guard lock(mutex_);
        // With the defaults the 1025th queued registration is refused, and one whose fields alone
        // exceed 32 MiB is refused even on an empty queue, since 0 plus its bytes is over the
        // limit.
        if (stopping_ || waiting_.size() >= limits_.registrations || waitingBytes_ + bytes > limits_.bytes)
            return false;
        waiting_.push_back({std::move(values), std::move(stored), bytes});
        waitingBytes_ += bytes;
        // Changed under the lock but read without it by waiting() and waitingBytes().
        waitingNow_.fetch_add(1, std::memory_order_relaxed);
        waitingBytesNow_.fetch_add(bytes, std::memory_order_relaxed);
    }
    wake_.notify_one();
    return true;
}

bool RegistrationWriter::probe(std::function<void(bool canStore)> answered)
{
    {
        const std::lock_guard lock(mutex_);
        if (stopping_ || probes_.size() >= limits_.registrations)
            return false;
        probes_.push_back(std::move(answered));
    }
    wake_.notify_one();
    return true;
}

bool RegistrationWriter::ask(std::function<void(RegistrationStore&)> task)
{
    {
        const std::lock_guard lock(mutex_);
        if (stopping_ || tasks_.size() >= limits_.registrations)
            return false;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

void RegistrationWriter::stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
    waiting_.clear();
    probes_.clear();
    tasks_.clear();
}

void RegistrationWriter::run()
{
    std::deque<Waiting> batch;
    std::deque<std::function<void(bool)>> probes;
    std::deque<std::function<void(RegistrationStore&)>> tasks;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Once stopping_ is set, whatever is still queued is left for stop() to drop without
            // calling back.
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty() || !probes_.empty() || !tasks_.empty(); });
            if (stopping_)
                return;
            // The local deques are empty here, because each was cleared by the end of the previous
            // round.
            batch.swap(waiting_);
            probes.swap(probes_);
            tasks.swap(tasks_);
            // Zeroed because the queue is now empty; waitingNow_ keeps counting the batch until
            // store() has answered it.
            waitingBytes_ = 0;
        }
        if (!batch.empty())
            store(batch);
        // failing_ is empty after store() only when the add succeeded, so a failed batch does not
        // answer the probes as storable.
        answer(probes, !batch.empty() && failing_.empty());
        runTasks(tasks);
        batch.clear();
    }
}

// A batch just stored answers for the store; without one, the store is asked, unless storing failed for now
// a moment ago: the store's own question does not see everything, such as a full disk.
void RegistrationWriter::answer(std::deque<std::function<void(bool)>>& probes, bool stored)
{
    if (probes.empty())
        return;
    bool canStore = stored;
    // Within five seconds of the last temporary failure, probes are answered false without asking
    // the store.
    const bool failedJustNow = failedForNowAt_ && Clock::now() - *failedForNowAt_ < FailureRemembered;
    if (!canStore && !failedJustNow) {
        try {
            store_.check();
            canStore = true;
        } catch (const StoreError&) {
        }
    }
    for (const auto& answered : probes)
        answered(canStore);
    probes.clear();
}

void RegistrationWriter::runTasks(std::deque<std::function<void(RegistrationStore&)>>& tasks)
{
    for (const auto& task : tasks)
        task(store_);
    tasks.clear();
}

// What the batch held stops counting as waiting once each of it is answered.
void RegistrationWriter::store(std::deque<Waiting>& batch)
{
    std::vector<RegistrationFieldValues> values;
    values.reserve(batch.size());
    std::size_t bytes = 0;
    for (Waiting& w : batch) {
        values.push_back(std::move(w.values));
        bytes += w.bytes;
    }
    const auto answered = [this, &batch, bytes] {
        // batch.size() is read when the lambda is called, which is before run() clears the batch.
        waitingNow_.fetch_sub(batch.size(), std::memory_order_relaxed);
        waitingBytesNow_.fetch_sub(bytes, std::memory_order_relaxed);
    };
    const auto started = Clock::now();
    std::vector<long long> numbers;
    try {
        numbers = store_.add(values);
    } catch (const StoreError& e) {
        noteFailure(e);
        for (Waiting& w : batch)
            w.stored({std::nullopt, e.forNow()});
        return answered();
    }
    const Committed committed{batch.size(), bytes, Clock::now() - started};
    noteSuccess();
    for (std::size_t i = 0; i < batch.size(); ++i)
        batch[i].stored({numbers[i]});
    answered();
    afterEachStore_(committed);
}

void RegistrationWriter::noteFailure(const StoreError& error)
{
    // Refreshed on each temporary failure, even when the run of failures was already logged.
    if (error.forNow())
        failedForNowAt_ = Clock::now();
    if (!failing_.empty())
        return;
    failing_ = error.what();
    log_(error.forNow() ? "storing: " + failing_ + "; registrations are answered 503 until it passes"
                        : "storing: " + failing_ + "; registrations are answered 500");
}

void RegistrationWriter::noteSuccess()
{
    failedForNowAt_.reset();
    if (failing_.empty())
        return;
    failing_.clear();
    log_("storing: registrations are stored again");
}
