#pragma once

#include "server/http/ClientAddress.h"

#include <cstddef>

// What one client may make the server hold and store, so that a crowd from one address, or from a few, cannot
// take from the others what no single request can. A limit of 0 is none.
struct ClientLimits {
    // A client's open connections; those over it are closed at once.
    std::size_t connectionsPerClient = 32;
    // A client's registrations: a bucket of `registrationBurst` that fills again at this rate; over it 429.
    double registrationsPerMinute = 10;
    std::size_t registrationBurst = 40;
    // All request bodies in flight together (see BodyBudget). A body waits for room, up to the body's own time,
    // then is read away and answered 503.
    std::size_t bodyBudgetBytes = 32 * 1024 * 1024;
    // When open connections come within this many of the process's descriptors, a newcomer from a client that
    // holds few takes the place of the longest-held connection of the client that holds the most.
    std::size_t spareDescriptors = 64;
    // The most clients remembered, the least recently seen forgotten first.
    std::size_t mostClients = 65536;
    // Peers whose X-Forwarded-For names the client, for the limits and the log; their own connections are
    // not limited.
    TrustedProxies trustedProxies;

    // None of the limits, for a server that only trusted clients reach.
    static ClientLimits none() { return {0, 0, 0, 0, 0, 65536, {}}; }
};
