#pragma once

#include <functional>
#include <vector>

// Registrations posted by several clients at once, each a thread of its own posting one after another.

struct PostedTogether {
    std::vector<double> answerSeconds; // from send to answer, of each answered 200
    double seconds = 0;                // from the first send to the last answer
};

// `clients` clients post `eachPosts` registrations each: `post(client, n)` posts the n-th of all (client *
// eachPosts + its count so far) and says whether it was answered 200. A client stops at its first not answered.
PostedTogether postTogether(int clients, int eachPosts, const std::function<bool(int client, int n)>& post);
