/*
 * Maps a delivery's state to its stored name and back. Any name that matches no state reads as
 * Due.
 */
#include "server/store/Delivery.h"

namespace {

constexpr Delivery::State States[] = {Delivery::State::Due, Delivery::State::Delivered, Delivery::State::Failed};

} // namespace

const char* stateName(Delivery::State state)
{
    switch (state) {
    case Delivery::State::Delivered:
        return "delivered";
    case Delivery::State::Failed:
        return "failed";
    case Delivery::State::Due:
        // Due shares the final return, so a value outside the three also reads as "due".
        break;
    }
    return "due";
}

Delivery::State stateOf(std::string_view name)
{
    for (const Delivery::State state : States)
        if (name == stateName(state))
            return state;
    return Delivery::State::Due;
}
