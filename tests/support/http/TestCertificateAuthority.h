#pragma once

#include "tests/support/http/LoopbackServer.h"

#include <QTemporaryDir>

#include <string>

// A self-signed certificate authority made afresh with the openssl tool, valid for a day, which issues server
// certificates for the names a test asks for.
class TestCertificateAuthority {
public:
    TestCertificateAuthority();

    // The CA's own certificate, for a client to trust.
    std::string certificateFile() const;

    // A server certificate and key, signed by this CA, for the given subjectAltName ("IP:127.0.0.1", "DNS:x").
    TlsIdentity issue(const std::string& subjectAltName);

private:
    std::string file(const std::string& name) const;
    void openssl(const QStringList& arguments) const;

    QTemporaryDir dir_;
    int issued_ = 0;
};
