#pragma once

#include <string>

// Where a registration stands in being handed on to the vendor's delivery command.
struct Delivery {
    enum class State { Due, Delivered, Failed };

    State state = State::Due;
    int attempts = 0;
    std::string delivered;   // when it was delivered, as stored ("YYYY-MM-DD HH:MM:SS" UTC), or ""
    std::string nextAttempt; // when a due one is tried next, as stored; "" for at once
    std::string lastError;   // why the last attempt failed, or ""
};

const char* stateName(Delivery::State state);
