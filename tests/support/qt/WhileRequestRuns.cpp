#include "tests/support/qt/WhileRequestRuns.h"

#include "tests/support/http/LoopbackServer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

bool waitForConnections(const LoopbackServer& server, int count, std::chrono::milliseconds timeout)
{
    // Each turn handles the events that are due, then waits a little for the server to tell of a connection.
    constexpr auto Turn = 5ms;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        QCoreApplication::processEvents();
        if (server.waitForConnections(count, Turn))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

WhileRequestRuns::WhileRequestRuns(const LoopbackServer& server, std::function<void()> action)
{
    start_.setSingleShot(true);
    QObject::connect(&start_, &QTimer::timeout, [&server, action = std::move(action)] {
        if (waitForConnections(server, 1, 10s))
            action();
        else
            ADD_FAILURE() << "no request reached the server";
    });
    start_.start(0);
}
