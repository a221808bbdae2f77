/*
 * Builds the periodic refusal lines. writeDue compares each client-limit kind's total in Refusals
 * with what its last line said. For a kind with news it writes the count since then, a description
 * and the busiest clients, whose tallies takeBusiest then clears.
 */
#include "server/http/RefusalLog.h"

namespace {

constexpr std::size_t BusiestShown = 5;

std::string_view whatWasRefused(Refusal kind)
{
    switch (kind) {
    case Refusal::ConnectionLimit:
        return "connections closed at once, their client holding its most (--client-connections)";
    case Refusal::RateLimit:
        return "registrations answered 429, their client over its rate (--client-rate, --client-burst)";
    case Refusal::BodyBudget:
        return "bodies answered 503, finding no room among the bodies in flight (--body-budget)";
    case Refusal::Descriptors:
        return "connections closed, descriptors running short (--spare-descriptors)";
    default: // not a limit on clients
        break;
    }
    return "";
}

} // namespace

RefusalLog::RefusalLog(Refusals& refusals, std::chrono::seconds interval, std::function<void(const std::string&)> write)
    : refusals_(refusals), interval_(interval), write_(std::move(write))
{
}

void RefusalLog::writeDue(Clock::time_point now, bool all)
{
    for (const Refusal kind : ClientLimitRefusals) {
        Said& said = said_[clientLimitIndex(kind)];
        const std::uint64_t total = refusals_.total(kind);
        // A kind with no new refusals is skipped even when all is set, while a kind never yet
        // reported is written as soon as it has one.
        if (total == said.total || (!all && said.ever && now - said.at < interval_))
            continue;
        // Before a kind's first line the span counts from construction; with a total of 12 and 5
        // already said, the line reports 7.
        const auto since = std::chrono::duration_cast<std::chrono::seconds>(now - (said.ever ? said.at : started_));
        std::string line = "refused: " + std::string(nameOf(kind)) + ' ' + std::to_string(total - said.total) + ' ' +
                           std::string(whatWasRefused(kind)) + " in " + std::to_string(since.count()) + " s; busiest";
        for (const auto& [client, count] : refusals_.takeBusiest(kind, BusiestShown))
            line += ' ' + client + " (" + std::to_string(count) + ')';
        write_(line);
        said = {total, now, true};
    }
}
