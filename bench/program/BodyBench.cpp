// Building the registration body from eleven values and the e-mail address, each 254 characters with
// non-ASCII letters (some outside windows-1252), against Qt's own percent-encoding of the same texts.
#include "bench/support/FigureRows.h"
#include "bench/support/Repeated.h"

#include "registration/RegistrationBody.h"
#include "registration/Utf16.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>

namespace {

// Appends the words from offset seed % 7 plus the seed's digits until the value reaches 254
// characters, then cuts it to exactly 254. For example, seed 3 starts each piece three characters
// into the words.
QString longValue(int seed)
{
    const QString words = QStringLiteral("Åsa Öberg Ärlegatan Växjö Łódź Ĳssel €uro ");
    QString value;
    while (value.size() < 254)
        value += words.mid(seed % 7) + QString::number(seed);
    return value.left(254);
}

// One long value per registration slot, by seed 0 upward, and the e-mail address from seed 11. All
// are held as UTF-16.
struct LongValues {
    LongValues()
    {
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = longValue(int(i)).toStdU16String();
        email = longValue(11).toStdU16String();
    }

    RegistrationValues values;
    std::u16string email;
};

// Inputs are built once outside the loop, so only the body building is timed.
void BM_BuildRegistrationBody(benchmark::State& state)
{
    const LongValues in;
    for (auto _ : state)
        benchmark::DoNotOptimize(buildRegistrationBody(in.values, in.email));
}
BENCHMARK(BM_BuildRegistrationBody)->Apply(repeated);

// Builds key=value& for each key, then Email= last with no trailing &. Each value goes through
// UTF-8 and Qt's percent-encoding.
void BM_QtPercentEncoding(benchmark::State& state)
{
    const LongValues in;
    for (auto _ : state) {
        QByteArray body;
        for (std::size_t i = 0; i < RegistrationKeys.size(); ++i)
            body += QByteArray(RegistrationKeys[i].data(), qsizetype(RegistrationKeys[i].size())) + '=' +
                    QString::fromStdU16String(in.values[i]).toUtf8().toPercentEncoding() + '&';
        body += "Email=" + QString::fromStdU16String(in.email).toUtf8().toPercentEncoding();
        benchmark::DoNotOptimize(body);
    }
}
// repeated sets the repetitions whose median the table row reads.
BENCHMARK(BM_QtPercentEncoding)->Apply(repeated);

// The rows of the table.
[[maybe_unused]] const bool rows = addFigureRows({
    {"body, 12 x 254 non-ASCII chars (us)", timeOf("BM_BuildRegistrationBody", Microseconds),
     timeOf("BM_QtPercentEncoding", Microseconds), "(none set)"},
});

} // namespace
