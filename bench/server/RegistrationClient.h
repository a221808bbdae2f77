#pragma once

#include <curl/curl.h>

// A client posting a short registration to the server on 127.0.0.1, its connection kept open from one
// registration to the next.
class RegistrationClient {
public:
    explicit RegistrationClient(int port);
    ~RegistrationClient();
    RegistrationClient(const RegistrationClient&) = delete;
    RegistrationClient& operator=(const RegistrationClient&) = delete;

    // Whether it was answered 200.
    bool post();

private:
    CURL* easy_;
};
