#pragma once

#include <chrono>

// Registrations answered 200 per second to `clients` clients on 127.0.0.1 at `port`, each posting one after
// another for `turn`. Throws std::runtime_error when one is answered otherwise.
double registrationsPerSecond(int port, int clients, std::chrono::milliseconds turn);
