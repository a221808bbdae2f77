#pragma once

// Why a request was refused, as the metrics count it: each refusal that a client is to try again after, or
// that tells of a client at fault. The last four are the crowd limits', refused before a request is read.
enum class Refusal {
    None,
    Busy,            // too many registrations wait to be stored (503)
    StoreForNow,     // the store cannot take one for now: a full disk, a locked or unreachable database (503)
    StoreFailed,     // storing failed otherwise (500)
    TimedOut,        // the request did not arrive in time (408)
    TooLarge,        // the body was over the limit (413)
    Malformed,       // no HTTP, or no registration in the body (400)
    ConnectionLimit, // too many connections from one address
    RateLimit,       // too many registrations from one address (429)
    BodyBudget,      // the bodies held by all connections reached their budget
    Descriptors,     // too few file descriptors left to take a connection
};
