/*
 * Checks that HttpControl over https sends only to a server whose certificate verifies against a
 * trusted CA and names the host it connects to. It also checks how registrationUrl joins the
 * scheme, the host and the path.
 */
#include "qt/HttpControl.h"
#include "registration/ReplyText.h"
#include "registration/SendRegistration.h"
#include "tests/support/http/LoopbackServer.h"
#include "tests/support/http/TestCertificateAuthority.h"

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;

namespace {

// Over https the server's certificate and host name are always verified; a certificate that does not verify
// fails the exchange before anything is sent.
TEST(Https, SendsOnlyToAVerifiedServer)
{
    TestCertificateAuthority ours;
    TestCertificateAuthority stranger;
    const struct {
        const char* what;
        TlsIdentity server;
        bool trustOurs;
        std::optional<std::u16string> reply;
    } cases[] = {
        {"certificate for 127.0.0.1 from our CA", ours.issue("IP:127.0.0.1"), true, u"Tack över TLS"},
        {"certificate for another host name", ours.issue("DNS:registrering.example"), true, std::nullopt},
        {"certificate from an unknown CA", stranger.issue("IP:127.0.0.1"), true, std::nullopt},
        {"our CA is not in the system's store", ours.issue("IP:127.0.0.1"), false, std::nullopt},
    };
    // Each case runs its own loopback TLS server; the CA file is set only when trustOurs holds, so
    // the last case relies on the system store, which lacks the test CA.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server(LoopbackServer::answering(200, "text/plain; charset=utf-8", "Tack över TLS"), c.server);
        HttpControl http;
        http.setURL(registrationUrl(server.host(), "https"));
        http.setTimeout(10s);
        if (c.trustOurs)
            http.setCaInfo(ours.certificateFile());
        if (c.reply) {
            EXPECT_EQ(replyText(http.request("Tagare=Anna")), *c.reply);
            ASSERT_EQ(server.requests().size(), 1u);
            EXPECT_EQ(LoopbackServer::bodyOf(server.requests().front()), "Tagare=Anna");
        } else {
            EXPECT_THROW(http.request("Tagare=Anna"), HttpFailure);
            // A rejected certificate must leave the server with no request and the control free
            // for another.
            EXPECT_EQ(server.requests().size(), 0u);
            EXPECT_FALSE(http.busy());
        }
    }
}

TEST(Https, TheUrlTakesTheSchemeAndTheHost)
{
    // The host, with or without a port, goes unchanged between the scheme and /Morkel.asp.
    EXPECT_EQ(registrationUrl("registrering.example", "https"), "https://registrering.example/Morkel.asp");
    EXPECT_EQ(registrationUrl("127.0.0.1:8080", "http"), "http://127.0.0.1:8080/Morkel.asp");
}

} // namespace
