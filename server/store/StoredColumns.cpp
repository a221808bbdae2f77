/*
 * Holds the helpers both stores share for their own SQL: the quoted field column list, the
 * millisecond form of delivery times, and a Delivery rebuilt from a row's columns.
 */
#include "server/store/StoredColumns.h"

#include "server/store/Registration.h"

#include <utility>

std::string fieldColumns(std::string_view before, std::string_view after, std::string_view between)
{
    std::string columns;
    for (const std::string_view name : RegistrationFieldNames) {
        // The separator goes only between names, so none leads or trails the list.
        if (!columns.empty())
            columns += between;
        columns.append(before).append(1, '"').append(name).append(1, '"').append(after);
    }
    return columns;
}

long long storedMilliseconds(StoreTime time)
{
    return std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
}

StoreTime timeOfStoredMilliseconds(long long milliseconds)
{
    return StoreTime(std::chrono::milliseconds(milliseconds));
}

Delivery storedDelivery(std::string_view state, int attempts, long long nextAttempt, std::optional<StoreTime> delivered,
                        std::string lastError)
{
    Delivery delivery{stateOf(state), attempts, delivered, std::nullopt, std::move(lastError)};
    // A due delivery whose column holds 0, which stands for at once, gets no nextAttempt; any
    // other state ignores the column.
    if (delivery.state == Delivery::State::Due && nextAttempt > 0)
        delivery.nextAttempt = timeOfStoredMilliseconds(nextAttempt);
    return delivery;
}
