#include "tests/server/ServerProgram.h"

#include <thread>

namespace server_program {

Answer postRegistration(int port, const std::string& owner, std::chrono::seconds wait)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(wait);
    client.set_read_timeout(wait);
    const auto result = client.Post("/Morkel.asp", "Tagare=" + owner + "&Email=kund%40exempel.se", Form);
    // A failed connection or read yields a default Answer rather than throwing.
    return result ? Answer{result->status, result->get_header_value("Retry-After")} : Answer{};
}

int post(int port, const std::string& owner, std::chrono::seconds wait)
{
    return postRegistration(port, owner, wait).status;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace server_program
