// The whole send (file read, body, POST through the event loop, reply decoded and shown) against a plain
// blocking libcurl POST of the same body to the same loopback server.
#include "TypicalRegistrationFile.h"

#include "registration/RegistrationBody.h"
#include "registration/SendRegistration.h"
#include "support/LoopbackServer.h"
#include "support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The address every RecordingForm reports as typed in.
const QString Email = QStringLiteral("asa.oberg@verkstaden.example");
// UTF-8 bytes, including a non-ASCII letter, that the loopback server sends back as its reply.
constexpr std::string_view Reply = "Tack f\xC3\xB6r din registrering! Licensnyckeln skickas med e-post.";

// Implements RegistrationForm in memory: it returns the fixed address and keeps the last status
// text and button caption, so a benchmark can check the outcome of a send.
class RecordingForm : public RegistrationForm {
public:
    QString emailText() const override { return Email; }
    QString statusText() const override { return status; }
    void setStatusText(const QString& text) override { status = text; }
    void setSendCaption(const QString& text) override { caption = text; }

    QString status;
    QString caption;
};

// The constructor writes the typical registration file into the temporary directory before any
// read. The server is built with status 200, a UTF-8 plain-text type and Reply.
struct Registration {
    Registration() { directory.write(RegistrationFileName, TypicalRegistrationFile); }

    CurrentTemporaryDirectory directory;
    LoopbackServer server{LoopbackServer::answering(200, "text/plain; charset=utf-8", Reply)};
};

// A fresh form in each iteration keeps the status of one send from leaking into the next. Failure
// is detected by the caption not being DoneCaption; the loop still runs on after SkipWithError.
void BM_SendRegistration(benchmark::State& state)
{
    Registration registration;
    HttpControl http;
    for (auto _ : state) {
        RecordingForm form;
        SendRegistration(form, http, registration.server.host());
        if (form.caption != texts::DoneCaption)
            state.SkipWithError("the send failed");
    }
}
BENCHMARK(BM_SendRegistration);

// libcurl write callback. It appends size × count bytes and returns that same count; returning
// less would make libcurl fail the transfer.
size_t keepReply(char* data, size_t size, size_t count, void* reply)
{
    static_cast<std::string*>(reply)->append(data, size * count);
    return size * count;
}

// A new easy handle for each call, so connection setup is paid every time, as in a plain one-shot
// POST. The handle is cleaned up before any throw.
void plainCurlPost(const QByteArray& url, const QByteArray& body)
{
    std::string reply;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.constData());
    // Giving the length explicitly means libcurl does not measure the body with strlen.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keepReply);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    const CURLcode result = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    if (result != CURLE_OK)
        throw std::runtime_error("the POST failed");
}

void BM_PlainCurlPost(benchmark::State& state)
{
    Registration registration;
    // libcurl's global initialisation comes before any easy handle is made.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The body is built once, outside the loop, so only the POST is timed.
    const QByteArray body = buildRegistrationBody(readRegistrationValues(), Email);
    const QByteArray url = registrationUrl(registration.server.host()).toUtf8();
    for (auto _ : state)
        plainCurlPost(url, body);
}
BENCHMARK(BM_PlainCurlPost);

} // namespace

namespace {

// The exchange alone, without the file read and the body building of a send.
void BM_HttpControlRequest(benchmark::State& state)
{
    // The URL is set once, so each iteration times http.request alone.
    Registration registration;
    const QByteArray body = buildRegistrationBody(readRegistrationValues(), Email);
    HttpControl http;
    http.setURL(registrationUrl(registration.server.host()));
    for (auto _ : state)
        benchmark::DoNotOptimize(http.request(body));
}
BENCHMARK(BM_HttpControlRequest);

} // namespace

namespace {

// Wall-clock time of one call of work, by the steady clock, in microseconds.
template <typename Work>
double microseconds(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Takes a sorted copy and returns the upper middle value. For example, {4,1,3,2} sorts to
// {1,2,3,4}, and index 2 gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The send, the request alone, the plain POST and the send's local work (file read and body) taken in turns,
// so that all see the same load of a shared machine; the table's exchange figures are their medians.
void BM_ExchangeInTurns(benchmark::State& state)
{
    Registration registration;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const QByteArray body = buildRegistrationBody(readRegistrationValues(), Email);
    const QByteArray url = registrationUrl(registration.server.host()).toUtf8();
    HttpControl http;
    std::vector<double> send, request, plain, local;
    // Each iteration takes the four measurements in a fixed order, so slow spells on the machine
    // fall on all of them alike.
    for (auto _ : state) {
        send.push_back(microseconds([&] {
            RecordingForm form;
            SendRegistration(form, http, registration.server.host());
        }));
        request.push_back(microseconds([&] { http.request(body); }));
        plain.push_back(microseconds([&] { plainCurlPost(url, body); }));
        local.push_back(microseconds([&] {
            benchmark::DoNotOptimize(buildRegistrationBody(readRegistrationValues(), Email));
        }));
    }
    // Each counter is the median over this repetition's iterations; Google Benchmark then
    // aggregates these medians over repetitions.
    state.counters["local_us"] = median(local);
    state.counters["send_us"] = median(send);
    state.counters["request_us"] = median(request);
    state.counters["plain_us"] = median(plain);
}
BENCHMARK(BM_ExchangeInTurns);

} // namespace
