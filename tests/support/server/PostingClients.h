#pragma once

#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Registrations posted by several clients at once, each a thread of its own posting one after another.

struct PostedTogether {
    std::vector<double> answerSeconds; // from send to answer, of each answered 200
    double seconds = 0;                // from the first send to the last answer
};

// `clients` clients post `eachPosts` registrations each: `post(client, n)` posts the n-th of all (client *
// eachPosts + its count so far) and says whether it was answered 200. A client stops at its first not answered.
PostedTogether postTogether(int clients, int eachPosts, const std::function<bool(int client, int n)>& post);

// Clients that post one registration after another until stopped, each at most `most` times: `post(owner)`
// posts one whose holder is `owner` ("k<client>n<count>") and gives its status. A client stops at its first
// answer that is not 200; each owner answered 200 is remembered.
class SteadyClients {
public:
    using Post = std::function<int(const std::string& owner)>;

    SteadyClients(int clients, Post post, int most = std::numeric_limits<int>::max());
    ~SteadyClients() { stop(); }
    SteadyClients(const SteadyClients&) = delete;
    SteadyClients& operator=(const SteadyClients&) = delete;

    void stop();
    std::set<std::string> answered();

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::set<std::string> answered_;
    std::vector<std::thread> clients_;
};
