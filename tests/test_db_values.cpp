// Values on the embedded server: parameters of each type and back, number reading, the
// decimal helpers and rounding up to whole packs.

#include "platform/db/Decimal.h"
#include "platform/db/MemTable.h"
#include "platform/db/Value.h"
#include "support/DbLayer.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>

namespace {

using testing_support::Bindings;
using testing_support::dbErrorMessageOf;
using testing_support::DbLayer;
using testing_support::Rows;
using testing_support::str;
using testing_support::TempServer;

TEST_F(DbLayer, ParameterTypesRoundTrip) {
    server_.exec("NVKDC", "create table Typed(Id INTEGER PRIMARY KEY, T VARCHAR(40), I INTEGER, "
                          "F FLOAT, D DATETIME)");
    // A leap day with milliseconds checks that neither the date nor the fraction of a second is
    // lost on the way.
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 7, 123));
    const QDateTime midnight(QDate(2024, 3, 7), QTime(0, 0));
    const char* insert = "insert into Typed(Id, T, I, F, D) values (:Id, :T, :I, :F, :D)";
    // 9007199254740993 is 2^53 + 1, which no double holds exactly. It round-trips only if integers
    // travel as 64-bit integers.
    exec(insert, {{"Id", 1},
                  {"T", QStringLiteral("text")},
                  {"I", QVariant::fromValue<qint64>(9007199254740993LL)},
                  {"F", 2.25},
                  {"D", when}});
    // An empty QVariant binds as NULL for every type.
    exec(insert, {{"Id", 2}, {"T", {}}, {"I", {}}, {"F", {}}, {"D", {}}});
    // An empty string, zero and midnight are real values and must not turn into NULL.
    exec(insert, {{"Id", 3}, {"T", ""}, {"I", 0}, {"F", 0.0}, {"D", midnight}});

    // Each value reaches the server with its own storage class.
    EXPECT_EQ(server_.rows("NVKDC", "select typeof(T), typeof(I), typeof(F), typeof(D), D "
                                    "from Typed order by Id"),
              (Rows{"text|integer|real|text|2024-02-29 13:45:07.123", "null|null|null|null|NULL",
                    "text|integer|real|text|2024-03-07 00:00:00.000"}));

    // Field types come from the declared column types, and VARCHAR(40) gives a text field of size
    // 40.
    auto q = open(QStringLiteral("select T, I, F, D from Typed order by Id"));
    ASSERT_EQ(q->recordCount(), 3);
    EXPECT_EQ(q->fieldByName("T").type(), db::FieldType::Text);
    EXPECT_EQ(q->fieldByName("I").type(), db::FieldType::Integer);
    EXPECT_EQ(q->fieldByName("F").type(), db::FieldType::Float);
    EXPECT_EQ(q->fieldByName("D").type(), db::FieldType::DateTime);
    EXPECT_EQ(q->fieldByName("T").size(), 40);

    EXPECT_EQ(q->fieldByName("T").asString(), QStringLiteral("text"));
    EXPECT_EQ(q->fieldByName("I").asInteger(), 9007199254740993LL);
    EXPECT_EQ(q->fieldByName("F").asFloat(), 2.25);
    EXPECT_EQ(q->fieldByName("D").asDateTime(), when);

    // On the all-NULL row, numbers read as 0 and the date reads as an invalid QDateTime.
    q->next();
    for (const char* f : {"T", "I", "F", "D"}) {
        EXPECT_TRUE(q->fieldByName(f).isNull()) << f;
    }
    EXPECT_EQ(q->fieldByName("I").asInteger(), 0);
    EXPECT_EQ(q->fieldByName("F").asFloat(), 0.0);
    EXPECT_FALSE(q->fieldByName("D").asDateTime().isValid());

    // At midnight asString shows only day/month/year, with no time part.
    q->next();
    EXPECT_FALSE(q->fieldByName("T").isNull());
    EXPECT_EQ(q->fieldByName("D").asString(), QStringLiteral("07/03/2024"));

    // A date-time parameter also compares with what was stored.
    auto found = open(QStringLiteral("select Id from Typed where D = :D"), {{"D", when}});
    EXPECT_EQ(found->recordCount(), 1);
}

// ---- number reading -----------------------------------------------------------------------

TEST(NumberReading, HalfGoesToTheEvenNeighbour) {
    // roundHalfEven sends exact halves to the even neighbour, so 10.5 gives 10, 11.5 gives 12 and
    // -2.5 gives -2. 1e12 + 0.5 is exactly representable and goes to the even 1000000000000.
    const struct {
        double value;
        qint64 expected;
    } cases[] = {{10.5, 10}, {11.5, 12}, {-2.5, -2},  {0.5, 0},
                 {1.5, 2},   {2.5, 2},   {-0.5, 0},   {-1.5, -2},
                 {2.49, 2},  {2.51, 3},  {-7.51, -8}, {1e12 + 0.5, 1000000000000}};
    // A MemTable needs its fields added before open(), and each row is written with append() and
    // then post().
    db::MemTable t;
    t.addField(QStringLiteral("F"), db::FieldType::Float);
    t.addField(QStringLiteral("T"), db::FieldType::Text);
    t.open();
    for (const auto& c : cases) {
        EXPECT_EQ(db::roundHalfEven(c.value), c.expected) << c.value;
        t.append();
        t.fieldByName("F").setValue(c.value);
        // The same number kept as text with two decimals, such as "2.49" or "-7.51", must round to
        // the same integer as the float.
        t.fieldByName("T").setValue(QString::number(c.value, 'f', 2));
        t.post();
        EXPECT_EQ(t.fieldByName("F").asInteger(), c.expected) << c.value;
        EXPECT_EQ(t.fieldByName("T").asInteger(), c.expected) << c.value;
    }
}

TEST(NumberReading, EmptyNumbersReadAsZeroAndDatesAsDayMonthYear) {
    db::MemTable t;
    t.addField(QStringLiteral("F"), db::FieldType::Float);
    t.addField(QStringLiteral("I"), db::FieldType::Integer);
    t.addField(QStringLiteral("T"), db::FieldType::Text);
    t.addField(QStringLiteral("D"), db::FieldType::DateTime);
    t.open();
    t.append();
    // An empty string stored in a Float field and blanks in an Integer field both become NULL.
    // Reading any of the three fields as a number gives 0.
    t.fieldByName("F").setValue(QString());
    t.fieldByName("I").setValue(QStringLiteral("  "));
    t.fieldByName("T").setValue(QString());
    t.post();
    for (const char* f : {"F", "I", "T"}) {
        EXPECT_EQ(t.fieldByName(f).asFloat(), 0.0) << f;
        EXPECT_EQ(t.fieldByName(f).asInteger(), 0) << f;
    }
    EXPECT_TRUE(t.fieldByName("F").isNull());
    EXPECT_TRUE(t.fieldByName("I").isNull());

    // Text dates are read day first, and single-digit day and month are accepted. An ISO text with
    // milliseconds is read too. A time is shown only when it isn't midnight, and without
    // milliseconds.
    const struct {
        QVariant input;
        QDateTime expected;
        const char* shown;
    } dates[] = {
        {QDate(2024, 3, 7), QDateTime(QDate(2024, 3, 7), QTime(0, 0)), "07/03/2024"},
        {QStringLiteral("07/03/2024"), QDateTime(QDate(2024, 3, 7), QTime(0, 0)), "07/03/2024"},
        {QStringLiteral("7/3/2024"), QDateTime(QDate(2024, 3, 7), QTime(0, 0)), "07/03/2024"},
        {QStringLiteral("31/12/2023 23:59:58"), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)),
         "31/12/2023 23:59:58"},
        {QStringLiteral("2024-03-07 10:11:12.000"), QDateTime(QDate(2024, 3, 7), QTime(10, 11, 12)),
         "07/03/2024 10:11:12"},
    };
    for (const auto& d : dates) {
        // The same row is edited and posted again for every input.
        t.edit();
        t.fieldByName("D").setValue(d.input);
        t.post();
        EXPECT_EQ(t.fieldByName("D").asDateTime(), d.expected) << d.shown;
        EXPECT_EQ(t.fieldByName("D").asString(), QString::fromUtf8(d.shown));
    }
}

// asString must give short plain text: no exponent for a whole number kept as a float, "0.3" for
// 0.1 + 0.2 and "0" for negative zero.
TEST(NumberReading, FloatsReadAsPlainTextWithoutDrift) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {8850999320014.0, "8850999320014"}, // a barcode kept as a number
        {0.1 + 0.2, "0.3"},
        {2.5, "2.5"},
        {-0.0, "0"},
        {1234567.125, "1234567.125"},
        {-42, "-42"},
    };
    db::MemTable t;
    t.addField(QStringLiteral("F"), db::FieldType::Float);
    t.open();
    t.append();
    // One appended row is overwritten for each case without posting; asString reads the value just
    // set.
    for (const auto& c : cases) {
        t.fieldByName("F").setValue(c.value);
        EXPECT_EQ(t.fieldByName("F").asString(), QString::fromUtf8(c.text)) << c.text;
    }
}

// Every out-of-range input must throw SQL Server's bigint overflow message. Both the free function
// and the field setter are checked, and the field must keep its previous value of 7.
TEST(NumberReading, IntegersOutsideTheirRangeFailAndChangeNothing) {
    const QString bigint =
        QStringLiteral("Arithmetic overflow error converting expression to data type bigint.");
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        QVariant value;
        std::optional<qint64> expected; // nullopt: out of range
    } cases[] = {
        {"1e19", 1e19, std::nullopt},
        {"-1e19", -1e19, std::nullopt},
        {"1e300", 1e300, std::nullopt},
        {"2^63 as a double", 9223372036854775807.0, std::nullopt},
        {"2^63 - 0.5 rounds up to 2^63", 9223372036854775807.5, std::nullopt},
        {"infinity", inf, std::nullopt},
        {"-infinity", -inf, std::nullopt},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {"text 1e19", QStringLiteral("1e19"), std::nullopt},
        {"text 2^63", QStringLiteral("9223372036854775808"), std::nullopt},
        {"unsigned 2^63", QVariant::fromValue<quint64>(9223372036854775808ULL), std::nullopt},
        {"-2^63 as a double", -9223372036854775808.0, std::numeric_limits<qint64>::min()},
        {"largest double below 2^63", 9223372036854774784.0, 9223372036854774784LL},
        {"text 2^63 - 1, exactly", QStringLiteral(" 9223372036854775807 "),
         std::numeric_limits<qint64>::max()},
        {"unsigned 2^63 - 1", QVariant::fromValue<quint64>(9223372036854775807ULL),
         std::numeric_limits<qint64>::max()},
        {"1e18", 1e18, 1000000000000000000LL},
    };
    db::MemTable t;
    t.addField(QStringLiteral("I"), db::FieldType::Integer);
    t.addField(QStringLiteral("F"), db::FieldType::Float);
    t.open();
    t.append();
    t.fieldByName("I").setValue(7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.expected) {
            // A failing call must leave the field's earlier value of 7 in place.
            EXPECT_EQ(dbErrorMessageOf([&] { db::variantToInteger(c.value); }), bigint);
            EXPECT_EQ(dbErrorMessageOf([&] { t.fieldByName("I").setValue(c.value); }), bigint);
            EXPECT_EQ(t.fieldByName("I").asInteger(), 7) << "the field keeps its value";
        } else {
            EXPECT_EQ(db::variantToInteger(c.value), *c.expected);
            t.fieldByName("I").setValue(c.value);
            EXPECT_EQ(t.fieldByName("I").asInteger(), *c.expected);
            // After each accepted case the field is reset to 7, so the next failing case checks
            // against a known value.
            t.fieldByName("I").setValue(7);
        }
    }

    // A float field holds what the server's float holds; reading it as an integer is checked.
    t.fieldByName("F").setValue(1e19);
    EXPECT_EQ(dbErrorMessageOf([&] { t.fieldByName("F").asInteger(); }), bigint);
    // Infinities and NaN are refused by a Float field with the float overflow message, and the
    // field keeps 1e19.
    for (double d : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(
            dbErrorMessageOf([&] { t.fieldByName("F").setValue(d); }),
            QStringLiteral("Arithmetic overflow error converting expression to data type float."))
            << d;
        EXPECT_EQ(t.fieldByName("F").asFloat(), 1e19);
    }
}

// ---- rounding up to a pack ----------------------------------------------------------------

TEST_F(DbLayer, RoundUpToWholePacksIsExact) {
    // The pack size is rounded to two decimals, the quantity is divided by it, the result is
    // raised to a whole count of packs and multiplied back. For example, 13 by 12 gives
    // ceiling(1.083) = 2 and then 24, and 10 by 0.3 gives ceiling(33.3) = 34 and then 10.2.
    auto q = query(QStringLiteral("select DecMul(CEILING(DecDiv(:Qty, DecRound(:UnitPicking, 2))), "
                                  "DecRound(:UnitPicking, 2)) RoundupQty"));
    const struct {
        qint64 qty;
        QVariant pack;
        double expected;
    } cases[] = {
        {13, 12, 24},        {7, 0.07, 7},
        {6, 2.5, 7.5},       {-13, 12, -12},
        {-5, 12, 0},         {12, 12, 12},
        {1, 12, 12},         {0, 12, 0},
        {3, 0.1, 3},         {10, 0.3, 10.2},
        {1, 0.07, 1.05},     {13, 12.004, 24},
        {13, 12.005, 24.02}, {7, QStringLiteral("0.07"), 7},
        {100, 0.01, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.qty << " by " << str(c.pack.toString()));
        // The one query is closed, given new parameter values and reopened for every case.
        q->close();
        q->paramByName(QStringLiteral("Qty")).setValue(QVariant::fromValue(c.qty));
        q->paramByName(QStringLiteral("UnitPicking")).setValue(c.pack);
        ASSERT_NO_DB_ERROR(q->open());
        EXPECT_EQ(q->fieldByName("RoundupQty").asFloat(), c.expected);
    }

    q->close();
    // A pack of 0, or one such as 0.004 that rounds to 0.00, must fail with the divide-by-zero
    // message rather than return a value.
    q->paramByName(QStringLiteral("UnitPicking")).setValue(0);
    EXPECT_EQ(dbErrorMessageOf([&] { q->open(); }),
              QStringLiteral("Divide by zero error encountered."));
    q->paramByName(QStringLiteral("UnitPicking")).setValue(0.004); // rounds to a pack of 0
    EXPECT_EQ(dbErrorMessageOf([&] { q->open(); }),
              QStringLiteral("Divide by zero error encountered."));
}

TEST_F(DbLayer, DecimalsBeyondThirtyEightDigitsOverflowAndTinyOnesRoundAway) {
    const QString overflow =
        QStringLiteral("Arithmetic overflow error converting expression to data type numeric.");
    const QString byZero = QStringLiteral("Divide by zero error encountered.");
    // Decimals keep at most 38 digits. :Big is 10^19, which has 20 digits, so :Big times :Big is
    // 10^38 with 39 digits and overflows, and so does 1e38 itself. Values below the last of the 38
    // decimals round to 0, which is why dividing by 1e-300 divides by zero. The results for
    // rounding scales of 400 and -400 are as listed in the cases.
    const struct {
        const char* expression;
        const QString* error; // nullptr: the value below
        double value;
    } cases[] = {
        {"DecMul(1e300, 2)", &overflow, 0},      {"DecMul(:Big, :Big)", &overflow, 0}, // 39 digits
        {"DecRound(1e38, 2)", &overflow, 0},     {"DecDiv(1e300, 3)", &overflow, 0},
        {"DecDiv(1, 1e-300)", &byZero, 0}, // 1e-300 has no digit within 38 decimals
        {"DecRound(:Big, 0)", nullptr, 1e19},    {"DecDiv(1e36, 0.1)", nullptr, 1e37},
        {"DecRound(1e-300, 2)", nullptr, 0},     {"DecMul(1e-30, 1e-30)", nullptr, 0},
        {"DecRound(2.5, 400)", nullptr, 2.5},    {"DecRound(-2.5, -400)", nullptr, 0},
        {"DecRound(1234.5, -2)", nullptr, 1200}, {"DecRound(-1250, -2)", nullptr, -1300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        auto q = query(QStringLiteral("select %1 as v").arg(QString::fromUtf8(c.expression)));
        // Only statements that name :Big get it bound, as text, so its 20 digits don't pass
        // through a double.
        if (q->params().find(QStringLiteral("Big"))) {
            q->paramByName(QStringLiteral("Big")).setValue(QStringLiteral("10000000000000000000"));
        }
        if (c.error) {
            EXPECT_EQ(dbErrorMessageOf([&] { q->open(); }), *c.error);
        } else {
            ASSERT_NO_DB_ERROR(q->open());
            EXPECT_EQ(q->fieldByName("v").asFloat(), c.value);
        }
    }
    EXPECT_EQ(dbErrorMessageOf([] { db::Decimal::fromText(QStringLiteral("1e38")); }), overflow);
    // An exponent at the lower limit of int doesn't overflow the parse: the value is read as zero.
    // Malformed text such as "1e" gives an empty result instead of throwing.
    const auto tiny = db::Decimal::fromText(QStringLiteral("-2e-2147483648"));
    ASSERT_TRUE(tiny);
    EXPECT_TRUE(tiny->isZero());
    EXPECT_FALSE(db::Decimal::fromText(QStringLiteral("1e")));
    EXPECT_FALSE(db::Decimal::fromText(QStringLiteral("๑๒"))) << "ASCII digits only";
}

} // namespace
