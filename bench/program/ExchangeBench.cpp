// The whole send (file read, body, POST through the event loop, reply decoded and shown) against a plain
// blocking libcurl POST of the same body to the same loopback server.
#include "bench/program/TypicalRegistrationFile.h"
#include "bench/support/FigureRows.h"
#include "bench/support/Median.h"
#include "bench/support/Repeated.h"

#include "qt/HttpControl.h"
#include "registration/RegistrationBody.h"
#include "registration/SendRegistration.h"
#include "registration/UserTexts.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/http/LoopbackServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// UTF-16, matching the std::u16string interface of RegistrationForm.
constexpr std::u16string_view Email = u"asa.oberg@verkstaden.example";
constexpr std::string_view Reply = "Tack f\xC3\xB6r din registrering! Licensnyckeln skickas med e-post.";

// Keeps the last status text and send caption in memory, so the benchmark can check whether a send
// finished.
class RecordingForm : public RegistrationForm {
public:
    std::u16string emailText() const override { return std::u16string(Email); }
    std::u16string statusText() const override { return status; }
    void setStatusText(std::u16string_view text) override { status = text; }
    void setSendCaption(std::u16string_view text) override { caption = text; }

    std::u16string status;
    std::u16string caption;
};

void send(RecordingForm& form, HttpControl& http, const std::string& host)
{
    SendRegistration(form, http, u"127.0.0.1", registrationUrl(host, "http"));
}

struct Registration {
    Registration() { directory.write(RegistrationFileName, TypicalRegistrationFile); }

    CurrentTemporaryDirectory directory;
    LoopbackServer server{LoopbackServer::answering(200, "text/plain; charset=utf-8", Reply)};
};

// Appends each chunk libcurl delivers and returns its full size; a shorter return would make
// libcurl abort the transfer.
size_t keepReply(char* data, size_t size, size_t count, void* reply)
{
    static_cast<std::string*>(reply)->append(data, size * count);
    return size * count;
}

// A new easy handle for each POST, cleaned up before any throw. The explicit length keeps libcurl
// from taking the body's length with strlen.
void plainCurlPost(const std::string& url, const std::string& body)
{
    std::string reply;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keepReply);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    const CURLcode result = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    if (result != CURLE_OK)
        throw std::runtime_error("the POST failed");
}

template <typename Work>
double microseconds(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// The send, the request alone, the plain POST and the send's local work (file read and body) taken in turns,
// so that all see the same load of a shared machine; the table's exchange figures are their medians.
void BM_ExchangeInTurns(benchmark::State& state)
{
    Registration registration;
    // libcurl's global initialisation comes before the first easy handle.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The body and URL are made once, so request and plain time only the exchange.
    const std::string body = buildRegistrationBody(readRegistrationValues(), Email);
    const std::string url = registrationUrl(registration.server.host(), "http");
    HttpControl http;
    std::vector<double> sends, request, plain, local;
    for (auto _ : state) {
        // A fresh form in each turn, so the caption checked below is the one this send set.
        RecordingForm form;
        sends.push_back(microseconds([&] { send(form, http, registration.server.host()); }));
        // On a failed send the loop stops before the other three measurements, so the vectors hold
        // only turns whose send succeeded.
        if (form.caption != texts::DoneCaption) {
            state.SkipWithError("the send failed");
            break;
        }
        request.push_back(microseconds([&] { http.request(body); }));
        plain.push_back(microseconds([&] { plainCurlPost(url, body); }));
        local.push_back(
            microseconds([&] { benchmark::DoNotOptimize(buildRegistrationBody(readRegistrationValues(), Email)); }));
    }
    // The medians over iterations become the counters the table reads; the table takes the median
    // of these over repetitions.
    state.counters["local_us"] = median(local);
    state.counters["send_us"] = median(sends);
    state.counters["request_us"] = median(request);
    state.counters["plain_us"] = median(plain);
}
BENCHMARK(BM_ExchangeInTurns)->Apply(repeated);

// The rows of the table.
[[maybe_unused]] const bool rows = addFigureRows({
    {"exchange, send vs plain libcurl POST (us)", counterOf("BM_ExchangeInTurns", "send_us"),
     counterOf("BM_ExchangeInTurns", "plain_us"), "<= 1.10"},
    {"  of which the request alone (us)", counterOf("BM_ExchangeInTurns", "request_us"),
     counterOf("BM_ExchangeInTurns", "plain_us"), "(breakdown)"},
    {"  of which file read and body (us)", counterOf("BM_ExchangeInTurns", "local_us"),
     counterOf("BM_ExchangeInTurns", "plain_us"), "(breakdown)"},
});

} // namespace
