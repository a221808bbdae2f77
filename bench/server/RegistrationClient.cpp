/*
 * Wraps one curl easy handle, set up once for a fixed POST to the local server, so each post()
 * reuses its connection and counts only a 200 answer as success.
 */
#include "bench/server/RegistrationClient.h"

#include <string>

RegistrationClient::RegistrationClient(int port) : easy_(curl_easy_init())
{
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/Morkel.asp";
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, "Tagare=%C5sa&Email=kund%40exempel.se");
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, 30000L);
    // Discards the answer's body but reports every byte as taken, so curl does not stop the
    // transfer.
    curl_easy_setopt(
        easy_, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
}

RegistrationClient::~RegistrationClient() { curl_easy_cleanup(easy_); }

bool RegistrationClient::post()
{
    long status = 0;
    return curl_easy_perform(easy_) == CURLE_OK &&
           curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
}
