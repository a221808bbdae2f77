/*
 * Builds a throwaway certificate authority by running the openssl command-line tool, keeping every
 * key, request and certificate in a temporary directory that the object owns. The constructor
 * makes the self-signed CA certificate and its key. Each later issue() makes a fresh key and
 * signing request, then signs that request with the CA key. A counter names each issued pair
 * server1, server2, and so on, and also becomes its serial number. Any openssl run that fails
 * throws std::runtime_error carrying the tool's output.
 */
#include "tests/support/http/TestCertificateAuthority.h"

#include <QFile>
#include <QProcess>

#include <stdexcept>

namespace {

// Both req runs share these arguments: a new P-256 EC key, written unencrypted (-nodes) so that a
// server can load it without a passphrase.
const QStringList NewEcKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                              QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

} // namespace

TestCertificateAuthority::TestCertificateAuthority()
{
    // The critical CA:TRUE and keyCertSign extensions let a client accept this certificate as an
    // issuer; it is valid for one day.
    openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + NewEcKey +
            QStringList{QStringLiteral("-keyout"), QString::fromStdString(file("ca.key")), QStringLiteral("-out"),
                        QString::fromStdString(certificateFile()), QStringLiteral("-days"), QStringLiteral("1"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=Kundregistrering test CA"),
                        QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                        QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

std::string TestCertificateAuthority::certificateFile() const { return file("ca.pem"); }

TlsIdentity TestCertificateAuthority::issue(const std::string& subjectAltName)
{
    // Pre-increment: the first call yields server1 with serial 1, so no two certificates from this
    // CA share a serial.
    const std::string name = "server" + std::to_string(++issued_);
    const TlsIdentity identity{file(name + ".pem"), file(name + ".key")};
    // The signing step takes its extensions from this file, which gives the certificate its
    // subjectAltName and the serverAuth usage.
    QFile extensions(QString::fromStdString(file(name + ".ext")));
    if (!extensions.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the certificate extensions");
    extensions.write(("subjectAltName=" + subjectAltName + "\nextendedKeyUsage=serverAuth\n").c_str());
    extensions.close();

    openssl(QStringList{QStringLiteral("req")} + NewEcKey +
            QStringList{QStringLiteral("-keyout"), QString::fromStdString(identity.keyFile), QStringLiteral("-out"),
                        QString::fromStdString(file(name + ".csr")), QStringLiteral("-subj"),
                        QStringLiteral("/CN=") + QString::fromStdString(name)});
    openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
             QString::fromStdString(file(name + ".csr")), QStringLiteral("-CA"),
             QString::fromStdString(certificateFile()), QStringLiteral("-CAkey"),
             QString::fromStdString(file("ca.key")), QStringLiteral("-set_serial"), QString::number(issued_),
             QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-extfile"), extensions.fileName(),
             QStringLiteral("-out"), QString::fromStdString(identity.certificateFile)});
    return identity;
}

std::string TestCertificateAuthority::file(const std::string& name) const
{
    // Paths resolve inside dir_, so every file goes away along with the temporary directory.
    return dir_.filePath(QString::fromStdString(name)).toStdString();
}

void TestCertificateAuthority::openssl(const QStringList& arguments) const
{
    QProcess process;
    // Merging stderr into stdout lets readAll() return the tool's error text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // Fails on a 30-second timeout, a crash or a nonzero exit code.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error("openssl failed: " + process.readAll().toStdString());
}
