#pragma once

#include "server/store/Delivery.h"
#include "server/store/StoreTime.h"

#include <optional>
#include <string>
#include <string_view>

// What the tables of both databases keep alike, for each store's own SQL.

// The twelve fields' columns, each named as its field and quoted as both databases quote a name ("Tagare"),
// each with `before` and `after` around it and `between` between them: fieldColumns("r.") is r."Tagare",
// r."Date", …, fieldColumns("", " text NOT NULL") the columns of a CREATE TABLE.
std::string fieldColumns(std::string_view before = "", std::string_view after = "", std::string_view between = ", ");

// A time a delivery is due from or held until, as both keep it: milliseconds since the Unix epoch, the epoch
// itself (0) for at once.
long long storedMilliseconds(StoreTime time);
StoreTime timeOfStoredMilliseconds(long long milliseconds);

// A delivery as its columns give it: the state by stateName, next_attempt as storedMilliseconds, which counts
// only while the delivery is due.
Delivery storedDelivery(std::string_view state, int attempts, long long nextAttempt, std::optional<StoreTime> delivered,
                        std::string lastError);
