#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/qt/WindowDriver.h"
#include "tests/support/server/RunningServer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// A registration file as the client reads it (UTF-8 here), with every character that needs care on the
// way: letters outside ASCII, "€", the form's own "&", "+" and "=", and "Ő", which windows-1252 lacks.
const std::string RegistrationFile = "[Register]\n"
                                     "Tagare=Åsa Öberg & Söner AB\n"
                                     "Date=2026-12-12\n"
                                     "Adr1=Storgatan 1\n"
                                     "Adr2=c/o Ängström\n"
                                     "Postnr=211 20\n"
                                     "Ort=Malmö\n"
                                     "Orgnr=556677-8899\n"
                                     "Tel=+46 40 12 34 56\n"
                                     "Fax=\n"
                                     "Kontakt=Örjan = kassör, 100 €\n"
                                     "Dealer=Őrs Data\n";

// The real window sends to the real server through "localhost", the way the program's default host does;
// the server keeps exactly what the file holds.
TEST(RoundTrip, TheWindowsRegistrationArrivesExactly)
{
    CurrentTemporaryDirectory dir;
    dir.write("MORKEL.INI", RegistrationFile);
    RunningServer server((dir.path() / "registrations.db").string());

    WindowDriver window(QString::fromStdString(server.host("localhost")), 10s);
    window.send(u"åsa+kund@exempel.se"_s);

    EXPECT_EQ(window.status(), u"Kontaktar "_s + QString::fromStdString(server.host("localhost")) +
                                   u"...\r\nSkickar kundregistrering...\r\n"
                                   u"Tack! Licensnyckeln skickas till åsa+kund@exempel.se."_s);
    EXPECT_EQ(window.caption(), u"Ok"_s);

    const auto stored = server.store().all();
    ASSERT_EQ(stored.size(), 1u);
    const RegistrationFieldValues expected = {
        "Åsa Öberg & Söner AB",  "2026-12-12",      "Storgatan 1",
        "c/o Ängström",          "211 20",          "Malmö",
        "556677-8899",           "+46 40 12 34 56", "",
        "Örjan = kassör, 100 €", "&#336;rs Data",   "åsa+kund@exempel.se",
    };
    EXPECT_EQ(stored.front().values, expected);
}

} // namespace
