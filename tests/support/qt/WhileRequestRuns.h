#pragma once

#include <QTimer>

#include <chrono>
#include <functional>

class LoopbackServer;

// Keeps Qt's event loop going, and with it any request made through the loop, until `server` has accepted
// `count` connections; false when `timeout` passes first.
bool waitForConnections(const LoopbackServer& server, int count, std::chrono::milliseconds timeout);

// While it lives: runs `action` from the event loop once `server` has accepted a connection. Made before a
// request, it runs while that request is in progress. Without a connection in time the test fails and `action`
// is not run.
class WhileRequestRuns {
public:
    WhileRequestRuns(const LoopbackServer& server, std::function<void()> action);

private:
    QTimer start_;
};
