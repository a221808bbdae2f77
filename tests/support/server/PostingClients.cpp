/*
 * Runs clients as threads that post at the same time and collects what came back. postTogether
 * times each successful post and the whole run. SteadyClients keeps posting under unique owner
 * names until stopped or a limit is reached. It records each answer with client, number and time
 * in a map guarded by mutex_, which answered and count read through a locked copy.
 */
#include "tests/support/server/PostingClients.h"

#include <algorithm>
#include <chrono>
#include <thread>

PostedTogether postTogether(int clients, int eachPosts, const std::function<bool(int client, int n)>& post)
{
    using Clock = std::chrono::steady_clock;
    // One vector per client, so threads never push into the same vector.
    std::vector<std::vector<double>> answers(std::size_t(clients), std::vector<double>{});
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            for (int i = 0; i < eachPosts; ++i) {
                const auto sent = Clock::now();
                // A false return ends that client's posts, and only successful posts are timed.
                // Numbers are global: with 5 posts each, client 2 posts numbers 10 to 14.
                if (!post(c, c * eachPosts + i))
                    return;
                answers[std::size_t(c)].push_back(std::chrono::duration<double>(Clock::now() - sent).count());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    PostedTogether posted;
    posted.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& some : answers)
        posted.answerSeconds.insert(posted.answerSeconds.end(), some.begin(), some.end());
    return posted;
}

SteadyClients::SteadyClients(int clients, Post post, AfterRefusal after, int most)
{
    for (int c = 0; c < clients; ++c)
        clients_.emplace_back([this, post, after, most, c] {
            for (int n = 0; !stop_ && n < most; ++n) {
                // Owners are unique per client and turn: client 3's fifth post is "k3n4".
                const std::string owner = "k" + std::to_string(c) + "n" + std::to_string(n);
                const PostAnswer answer = post(c, n, owner);
                {
                    const std::lock_guard lock(mutex_);
                    arrivals_[owner] = {answer, c, n, Clock::now()};
                }
                // Under Stop, a client quits at its first non-200 answer, after recording it.
                if (answer.status != 200 && after == AfterRefusal::Stop)
                    return;
            }
        });
}

void SteadyClients::stop()
{
    // stop_ is checked only between posts, so each client finishes its current post before join
    // returns.
    stop_ = true;
    for (std::thread& client : clients_)
        if (client.joinable())
            client.join();
}

std::set<std::string> SteadyClients::answered()
{
    std::set<std::string> owners;
    for (const auto& [owner, arrival] : arrivals())
        if (arrival.answer.status == 200)
            owners.insert(owner);
    return owners;
}

std::map<std::string, SteadyClients::Arrival> SteadyClients::arrivals()
{
    const std::lock_guard lock(mutex_);
    return arrivals_;
}

int SteadyClients::count(int status, Clock::time_point since, const std::function<bool(const Arrival&)>& which)
{
    const auto all = arrivals();
    return int(std::count_if(all.begin(), all.end(), [&](const auto& owned) {
        const Arrival& a = owned.second;
        return a.answer.status == status && a.at >= since && (!which || which(a));
    }));
}
