#pragma once

#include "server/store/StoreTime.h"

#include <optional>
#include <string>
#include <string_view>

// Where a registration stands in being handed on to the vendor's delivery command.
struct Delivery {
    enum class State { Due, Delivered, Failed };

    State state = State::Due;
    int attempts = 0;
    std::optional<StoreTime> delivered;   // when it was delivered
    std::optional<StoreTime> nextAttempt; // when a due one is tried next; nothing for at once
    std::string lastError;                // why the last attempt failed, or ""
};

// The state's name, as the stores keep it and the listings show it: "due", "delivered" or "failed".
const char* stateName(Delivery::State state);
// The state a name stands for, the inverse of stateName; Due for a name it does not know.
Delivery::State stateOf(std::string_view name);
