/*
 * Keeps the server's Prometheus counters and histograms in one registry and serializes them on
 * demand. Every counter series is created in the constructor and held by pointer, so each event
 * just increments a known pointer. Figures that stand for a moment, such as connections, queue
 * sizes, store and pool figures, and process figures, are not kept in the registry. exposition
 * builds them afresh from the Now it is given and appends them to the registry's collection before
 * serializing.
 */
#include "server/metrics/ServerMetrics.h"

#include "server/metrics/ProcessFigures.h"

#include <prometheus/text_serializer.h>

#include <algorithm>

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

// attempts_ has one slot for each entry here and is indexed by the outcome's value. Each outcome
// counted by attempted needs an entry here, or its slot stays null.
constexpr std::pair<DeliveryAttempt::Outcome, const char*> Outcomes[] = {
    {DeliveryAttempt::Outcome::Delivered, "delivered"},
    {DeliveryAttempt::Outcome::Postponed, "postponed"},
    {DeliveryAttempt::Outcome::Failed, "failed"},
    {DeliveryAttempt::Outcome::Interrupted, "interrupted"},
};

// Buckets run from half a millisecond to ten seconds, finer at the short end where most commits
// fall.
const prometheus::Histogram::BucketBoundaries CommitSeconds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                               0.1,    0.25,  0.5,    1,     2.5,  5,     10};
// Powers of two: a commit of 3 registrations counts in the bucket le=4, and one of 1500 only in
// +Inf.
const prometheus::Histogram::BucketBoundaries CommitRegistrations = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};
const prometheus::Histogram::BucketBoundaries CommandSeconds = {0.01, 0.05, 0.1, 0.25, 0.5, 1,  2.5,
                                                                5,    10,   30,  60,   120, 300};

std::string statusLabel(int status) { return std::to_string(status); }

// A family of one series read as it stands now.
MetricFamily figure(const std::string& name, const std::string& help, MetricType type, double value,
                    std::vector<ClientMetric::Label> labels = {})
{
    // The value goes to the counter field for a Counter and to the gauge field for any other type.
    // A Counter of 7 is therefore serialized as 7 under its counter field.
    ClientMetric metric;
    metric.label = std::move(labels);
    (type == MetricType::Counter ? metric.counter.value : metric.gauge.value) = value;
    return {name, help, type, {metric}};
}

// Always sets the gauge field, so it suits only gauge families, like the PostgreSQL connections by
// state.
void addSeries(MetricFamily& family, double value, std::vector<ClientMetric::Label> labels)
{
    ClientMetric metric;
    metric.label = std::move(labels);
    metric.gauge.value = value;
    family.metric.push_back(std::move(metric));
}

void addProcessFigures(std::vector<MetricFamily>& families)
{
    // /proc is read once per scrape. A figure that could not be read leaves its family out
    // entirely rather than reporting 0.
    const ProcessFigures process = processFigures();
    const auto add = [&families](const std::optional<double>& value, const char* name, const char* help,
                                 MetricType type = MetricType::Gauge) {
        if (value)
            families.push_back(figure(name, help, type, *value));
    };
    add(process.residentMemoryBytes, "process_resident_memory_bytes", "Resident memory size in bytes.");
    add(process.virtualMemoryBytes, "process_virtual_memory_bytes", "Virtual memory size in bytes.");
    add(process.openDescriptors, "process_open_fds", "Number of open file descriptors.");
    add(process.mostDescriptors, "process_max_fds", "Maximum number of open file descriptors.");
    add(process.cpuSeconds, "process_cpu_seconds_total", "Total user and system CPU time spent in seconds.",
        MetricType::Counter);
    add(process.startTimeSeconds, "process_start_time_seconds",
        "Start time of the process since unix epoch in seconds.");
}

} // namespace

// Every series is added here so that it shows 0 from the first scrape, before anything happens to
// count it.
ServerMetrics::ServerMetrics() : registry_(std::make_shared<prometheus::Registry>())
{
    auto& requests = prometheus::BuildCounter()
                         .Name("registration_server_http_requests_total")
                         .Help("Requests answered on the public port, by status code.")
                         .Register(*registry_);
    // Nine series, one per listed status, plus "other" for every code outside the list.
    for (const int status : Statuses)
        answered_.emplace_back(status, &requests.Add({{"code", statusLabel(status)}}));
    answeredOther_ = &requests.Add({{"code", "other"}});

    auto& refusals = prometheus::BuildCounter()
                         .Name("registration_server_refusals_total")
                         .Help("Requests refused, by reason.")
                         .Register(*registry_);
    // Slots that no value in AllRefusals fills stay null, and refused skips them.
    refused_.resize(std::size(AllRefusals) + 1, nullptr);
    for (const Refusal why : AllRefusals)
        refused_[std::size_t(why)] = &refusals.Add({{"reason", std::string(nameOf(why))}});

    stored_ = &prometheus::BuildCounter()
                   .Name("registration_server_registrations_stored_total")
                   .Help("Registrations stored.")
                   .Register(*registry_)
                   .Add({});
    storedBytes_ = &prometheus::BuildCounter()
                        .Name("registration_server_registrations_stored_bytes_total")
                        .Help("Bytes of the values of the registrations stored.")
                        .Register(*registry_)
                        .Add({});
    commitSeconds_ = &prometheus::BuildHistogram()
                          .Name("registration_server_store_commit_duration_seconds")
                          .Help("Time each transaction that stored registrations took.")
                          .Register(*registry_)
                          .Add({}, CommitSeconds);
    commitRegistrations_ = &prometheus::BuildHistogram()
                                .Name("registration_server_store_commit_registrations")
                                .Help("Registrations stored by each transaction.")
                                .Register(*registry_)
                                .Add({}, CommitRegistrations);

    auto& attempts = prometheus::BuildCounter()
                         .Name("registration_server_delivery_attempts_total")
                         .Help("Runs of the delivery command, by what came of them.")
                         .Register(*registry_);
    // One slot per outcome in Outcomes, filled by the outcome's value rather than by its position
    // in the table.
    attempts_.resize(std::size(Outcomes), nullptr);
    for (const auto& [outcome, label] : Outcomes)
        attempts_[std::size_t(outcome)] = &attempts.Add({{"outcome", label}});
    commandSeconds_ = &prometheus::BuildHistogram()
                           .Name("registration_server_delivery_command_duration_seconds")
                           .Help("Time each run of the delivery command took.")
                           .Register(*registry_)
                           .Add({}, CommandSeconds);
}

void ServerMetrics::answered(int status)
{
    // A linear search over nine entries. A 418, say, finds none and counts under "other".
    const auto found =
        std::find_if(answered_.begin(), answered_.end(), [status](const auto& s) { return s.first == status; });
    (found == answered_.end() ? answeredOther_ : found->second)->Increment();
}

void ServerMetrics::refused(Refusal why)
{
    if (prometheus::Counter* counter = refused_[std::size_t(why)])
        counter->Increment();
}

void ServerMetrics::committed(const RegistrationWriter::Committed& commit)
{
    // Both counters grow by the whole commit, so one transaction of 40 registrations adds 40 to
    // stored_ and one observation to each histogram.
    stored_->Increment(double(commit.registrations));
    storedBytes_->Increment(double(commit.bytes));
    commitSeconds_->Observe(commit.took.count());
    commitRegistrations_->Observe(double(commit.registrations));
}

void ServerMetrics::attempted(const DeliveryAttempt& attempt)
{
    // Indexed directly, with no check for null.
    attempts_[std::size_t(attempt.outcome)]->Increment();
    commandSeconds_->Observe(attempt.ran.count());
}

std::string ServerMetrics::exposition(const Now& now) const
{
    // The registry's families come first, and the figures below are appended after them. The
    // registry itself never holds those figures, so they carry only the value passed in.
    std::vector<MetricFamily> families = registry_->Collect();
    // Without connection figures, the three connection series are left out rather than shown as 0.
    if (now.connections) {
        families.push_back(figure("registration_server_connections_open", "Connections open on the public port.",
                                  MetricType::Gauge, double(now.connections->open.load())));
        families.push_back(figure("registration_server_connections_accepted_total",
                                  "Connections accepted on the public port.", MetricType::Counter,
                                  double(now.connections->accepted.load())));
        families.push_back(figure(
            "registration_server_body_bytes_held",
            "Bytes of request bodies held: being read, answered or waiting to be stored.", MetricType::Gauge,
            double(std::max<std::int64_t>(0, now.connections->bodyBytesHeld.load())) + double(now.waitingBytes)));
    }
    if (now.bodyBudget)
        families.push_back(figure("registration_server_body_bytes_budget",
                                  "The most bytes of request bodies the server holds at once.", MetricType::Gauge,
                                  double(*now.bodyBudget)));
    families.push_back(figure("registration_server_registrations_waiting",
                              "Registrations waiting to be stored or being stored.", MetricType::Gauge,
                              double(now.waiting)));
    // When the store did not answer in time, the three delivery series are absent from this
    // scrape, not 0.
    if (now.deliveries) {
        families.push_back(figure("registration_server_deliveries_due", "Deliveries due, now or later.",
                                  MetricType::Gauge, double(now.deliveries->due)));
        families.push_back(figure("registration_server_deliveries_failed",
                                  "Deliveries that failed and wait for --redeliver.", MetricType::Gauge,
                                  double(now.deliveries->failed)));
        families.push_back(figure("registration_server_oldest_due_delivery_age_seconds",
                                  "Time since the oldest registration still due for delivery arrived; 0 when none is.",
                                  MetricType::Gauge, now.deliveries->oldestDueSeconds));
    }
    if (now.pool) {
        // One family with two series told apart by the "state" label.
        MetricFamily connections{"registration_server_postgresql_connections",
                                 "Connections to PostgreSQL, idle and in use.",
                                 MetricType::Gauge,
                                 {}};
        addSeries(connections, double(now.pool->idle), {{"state", "idle"}});
        addSeries(connections, double(now.pool->inUse), {{"state", "in_use"}});
        families.push_back(std::move(connections));
        families.push_back(figure("registration_server_postgresql_reconnects_total",
                                  "Connections to PostgreSQL opened to replace one found broken.", MetricType::Counter,
                                  double(now.pool->reconnects)));
    }
    addProcessFigures(families);
    // The text format of version 0.0.4, matching the content type the endpoint sends.
    return prometheus::TextSerializer().Serialize(families);
}
