#include "tests/support/server/PostingClients.h"

#include <chrono>
#include <thread>

PostedTogether postTogether(int clients, int eachPosts, const std::function<bool(int client, int n)>& post)
{
    using Clock = std::chrono::steady_clock;
    std::vector<std::vector<double>> answers(std::size_t(clients), std::vector<double>{});
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            for (int i = 0; i < eachPosts; ++i) {
                const auto sent = Clock::now();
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

SteadyClients::SteadyClients(int clients, Post post, int most)
{
    for (int c = 0; c < clients; ++c)
        clients_.emplace_back([this, post, most, c] {
            for (int i = 0; !stop_ && i < most; ++i) {
                const std::string owner = "k" + std::to_string(c) + "n" + std::to_string(i);
                if (post(owner) != 200)
                    return;
                const std::lock_guard lock(mutex_);
                answered_.insert(owner);
            }
        });
}

void SteadyClients::stop()
{
    stop_ = true;
    for (std::thread& client : clients_)
        if (client.joinable())
            client.join();
}

std::set<std::string> SteadyClients::answered()
{
    const std::lock_guard lock(mutex_);
    return answered_;
}
