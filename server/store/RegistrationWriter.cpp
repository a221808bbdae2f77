#include "server/store/RegistrationWriter.h"

#include <numeric>

RegistrationWriter::RegistrationWriter(RegistrationStore& store, Limits limits, std::function<void()> afterEachStore,
                                       Log log)
    : store_(store), limits_(limits), afterEachStore_(std::move(afterEachStore)), log_(std::move(log)),
      thread_([this] { run(); })
{
}

RegistrationWriter::~RegistrationWriter() { stop(); }

bool RegistrationWriter::submit(RegistrationFieldValues values, Stored stored)
{
    const std::size_t bytes = std::accumulate(values.begin(), values.end(), std::size_t(0),
                                              [](std::size_t sum, const std::string& v) { return sum + v.size(); });
    {
        const std::lock_guard lock(mutex_);
        if (stopping_ || waiting_.size() >= limits_.registrations || waitingBytes_ + bytes > limits_.bytes)
            return false;
        waiting_.push_back({std::move(values), std::move(stored), bytes});
        waitingBytes_ += bytes;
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
}

void RegistrationWriter::run()
{
    std::deque<Waiting> batch;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_)
                return;
            batch.swap(waiting_);
            waitingBytes_ = 0;
        }
        store(batch);
        batch.clear();
    }
}

void RegistrationWriter::store(std::deque<Waiting>& batch)
{
    std::vector<RegistrationFieldValues> values;
    values.reserve(batch.size());
    for (Waiting& w : batch)
        values.push_back(std::move(w.values));
    std::vector<long long> numbers;
    try {
        numbers = store_.add(values);
    } catch (const StoreError& e) {
        noteFailure(e);
        for (Waiting& w : batch)
            w.stored({std::nullopt, e.forNow()});
        return;
    }
    noteSuccess();
    for (std::size_t i = 0; i < batch.size(); ++i)
        batch[i].stored({numbers[i]});
    afterEachStore_();
}

void RegistrationWriter::noteFailure(const StoreError& error)
{
    if (!failing_.empty())
        return;
    failing_ = error.what();
    log_(error.forNow() ? "storing: " + failing_ + "; registrations are answered 503 until it passes"
                        : "storing: " + failing_ + "; registrations are answered 500");
}

void RegistrationWriter::noteSuccess()
{
    if (failing_.empty())
        return;
    failing_.clear();
    log_("storing: registrations are stored again");
}
