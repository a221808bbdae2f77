/*
 * Runs each client on its own thread with its own RegistrationClient, posting until the turn is
 * up; a shared failed flag stops every thread at the first post not answered 200.
 */
#include "bench/server/RegistrationRate.h"

#include "bench/server/RegistrationClient.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

double registrationsPerSecond(int port, int clients, std::chrono::milliseconds turn)
{
    using Clock = std::chrono::steady_clock;
    std::atomic<long> answered{0};
    std::atomic<bool> failed{false};
    const auto start = Clock::now();
    std::vector<std::thread> posting;
    for (int c = 0; c < clients; ++c)
        posting.emplace_back([&] {
            RegistrationClient client(port);
            while (!failed && Clock::now() - start < turn)
                client.post() ? ++answered : failed = true;
        });
    for (std::thread& client : posting)
        client.join();
    if (failed)
        throw std::runtime_error("a registration was not answered 200");
    // Divides by the time taken after the joins, which includes posts finishing past the turn:
    // 3000 answers in 3.1 s give about 968 per second.
    return double(answered) / std::chrono::duration<double>(Clock::now() - start).count();
}
