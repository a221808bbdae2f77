#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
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

// What a server answered a registration: its status, 0 when no answer came, and its Retry-After.
struct PostAnswer {
    int status = 0;
    std::string retryAfter;
};

// Clients that post one registration after another until stopped, each at most `most` times: `post(client, n,
// owner)` posts the client's n-th, whose holder is `owner` ("k<client>n<n>"), and gives the answer. A client
// stops at its first answer that is not 200, or goes on; every answer is remembered, with who got it and when.
class SteadyClients {
public:
    using Clock = std::chrono::steady_clock;
    using Post = std::function<PostAnswer(int client, int n, const std::string& owner)>;
    enum class AfterRefusal { Stop, GoOn };
    struct Arrival {
        PostAnswer answer;
        int client = 0;
        int n = 0;
        Clock::time_point at; // when the answer came
    };

    SteadyClients(int clients, Post post, AfterRefusal after = AfterRefusal::Stop,
                  int most = std::numeric_limits<int>::max());
    ~SteadyClients() { stop(); }
    SteadyClients(const SteadyClients&) = delete;
    SteadyClients& operator=(const SteadyClients&) = delete;

    void stop();
    // The owners answered 200.
    std::set<std::string> answered();
    // Every answer by owner.
    std::map<std::string, Arrival> arrivals();
    // The answers `status` at `since` or later to which `which` (when given) says yes.
    int count(int status, Clock::time_point since = {}, const std::function<bool(const Arrival&)>& which = {});

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<std::string, Arrival> arrivals_;
    std::vector<std::thread> clients_;
};
