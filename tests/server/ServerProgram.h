#pragma once

#include "tests/support/server/Form.h"
#include "tests/support/server/PostingClients.h"
#include "tests/support/server/ServerProcess.h"

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The registration-server program as the tests run it (started by startServerProcess): posted to over HTTP.
namespace server_program {

using Answer = PostAnswer;

// Posts a registration whose Tagare is `owner`; the answer, or its status alone.
Answer postRegistration(int port, const std::string& owner, std::chrono::seconds wait = std::chrono::seconds(60));
int post(int port, const std::string& owner, std::chrono::seconds wait = std::chrono::seconds(60));

// Waits for `condition` to hold, looking every 50 ms, for at most `limit`; whether it held.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(120));

} // namespace server_program
