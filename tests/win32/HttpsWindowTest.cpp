#include "tests/support/core/FailureLine.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/win32/support/ProgramWindow.h"
#include "win32/ControlIds.h"

#include <windows.h>

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace {

const std::u16string Failed(FailureLine);
const std::u16string Reply = u"Tack, mottaget över TLS";
const std::string RegistrationFile = "[Register]\r\nTagare=Anna Svensson\r\nOrt=Malm\xF6\r\n";

// A file of the HTTPS peers (tls-peers, on Linux), through Wine's drive Z:, which is the Linux root.
std::filesystem::path peerFile(const std::string& name)
{
    const char* folder = std::getenv("TLS_PEERS");
    return std::filesystem::path("Z:" + std::string(folder ? folder : "/nonexistent")) / name;
}

std::string contentsOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int requestsTo(const std::string& peer)
{
    int count = 0;
    while (std::filesystem::exists(peerFile(peer + ".request." + std::to_string(count + 1))))
        ++count;
    return count;
}

int connectionsTo(const std::string& peer)
{
    const std::string count = contentsOf(peerFile(peer + ".connections"));
    return count.empty() ? 0 : std::stoi(count);
}

// The test authority among the user's trusted root certificates, added through the certificate store as
// "certutil -user -addstore Root" adds one, and taken out again. Not the computer's store, where an
// administrator adds one for all users: Wine 8 builds that from the Linux system's certificates in each
// process afresh, so what a program adds there is seen by no other.
class TrustedRoot {
public:
    explicit TrustedRoot(const std::filesystem::path& pemFile)
    {
        const std::string pem = contentsOf(pemFile);
        DWORD size = 0;
        CryptStringToBinaryA(pem.c_str(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                             nullptr);
        std::string der(size, '\0');
        if (size == 0 || !CryptStringToBinaryA(pem.c_str(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER,
                                               reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr))
            throw std::runtime_error("not a PEM certificate: " + pemFile.string());
        store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
        if (store_ == nullptr ||
            !CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                              size, CERT_STORE_ADD_REPLACE_EXISTING, &added_))
            throw std::runtime_error("cannot add the test authority to the trusted roots");
        // Written through to the registry now, for the program's process to see; Wine waits for the close.
        CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }
    ~TrustedRoot()
    {
        CertDeleteCertificateFromStore(added_); // frees the context too
        CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
        CertCloseStore(store_, 0);
    }
    TrustedRoot(const TrustedRoot&) = delete;
    TrustedRoot& operator=(const TrustedRoot&) = delete;

private:
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT added_ = nullptr;
};

struct Case {
    std::string peer;
    bool verifies;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.peer; }

// The program built for https sends to a server whose certificate Windows verifies, and to no other: a server
// of an authority Windows does not know, or with a certificate for another name, gets the connection but no
// request, and the window shows the failure line.
class HttpsWindow : public testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { root_ = std::make_unique<TrustedRoot>(peerFile("authority.pem")); }
    static void TearDownTestSuite() { root_.reset(); }

    void SetUp() override { dir_.write("MORKEL.INI", RegistrationFile); }

    static std::unique_ptr<TrustedRoot> root_;
    CurrentTemporaryDirectory dir_;
};

std::unique_ptr<TrustedRoot> HttpsWindow::root_;

TEST_P(HttpsWindow, SendsOnlyToAServerWindowsVerifies)
{
    const std::string peer = GetParam().peer;
    const std::string host = "127.0.0.1:" + contentsOf(peerFile(peer + ".port"));
    const int requestsBefore = requestsTo(peer);
    const int connectionsBefore = connectionsTo(peer);
    ProgramWindow program(besideThisProgram(WINDOW_UNDER_TEST), std::wstring(host.begin(), host.end()) + L" https",
                          dir_.path());
    program.setText(Text1Id, u"kund@exempel.se");
    ASSERT_TRUE(program.click());

    const std::u16string sent =
        u"Kontaktar " + std::u16string(host.begin(), host.end()) + u"...\r\nSkickar kundregistrering...\r\n";
    const std::filesystem::path request = peerFile(peer + ".request." + std::to_string(requestsBefore + 1));
    if (GetParam().verifies) {
        EXPECT_EQ(program.text(txtResponseId), sent + Reply);
        EXPECT_EQ(program.text(Command1Id), u"Ok");
        const std::string arrived = contentsOf(request);
        EXPECT_TRUE(arrived.starts_with("POST /Morkel.asp HTTP/1.0\r\n")) << arrived;
        EXPECT_TRUE(arrived.ends_with("\r\n\r\nTagare=Anna+Svensson&Date=&Adr1=&Adr2=&Postnr=&Ort=Malm%F6&Orgnr=&Tel="
                                      "&Fax=&Kontakt=&Dealer=&Email=kund%40exempel.se"))
            << arrived;
    } else {
        EXPECT_EQ(program.text(txtResponseId), sent + Failed);
        EXPECT_EQ(program.text(Command1Id), u"Skicka!");
        EXPECT_TRUE(eventually([&] { return connectionsTo(peer) > connectionsBefore; }, ColdMachineLimit));
        EXPECT_EQ(requestsTo(peer), requestsBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Certificates, HttpsWindow,
                         testing::Values(Case{"trusted", true}, Case{"unknown-ca", false}, Case{"wrong-name", false}),
                         [](const auto& param) {
                             std::string name = param.param.peer;
                             std::erase(name, '-');
                             return name;
                         });

} // namespace
