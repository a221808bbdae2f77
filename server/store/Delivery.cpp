#include "server/store/Delivery.h"

const char* stateName(Delivery::State state)
{
    switch (state) {
    case Delivery::State::Delivered:
        return "delivered";
    case Delivery::State::Failed:
        return "failed";
    case Delivery::State::Due:
        break;
    }
    return "due";
}
