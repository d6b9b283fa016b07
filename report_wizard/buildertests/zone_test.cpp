// The reports' times are the local times of the zone the program runs in (TZ of the test's
// program: UTC, Europe/Moscow, Europe/Berlin with its summer time), in the text and in the
// workbook, for a winter and a summer instant.
#include "report_wizard/buildertests/buildertesting.h"

#include "report_wizard/builders/parsertxt.h"
#include "report_wizard/builders/parserxls.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace buildertesting;

// Named by the zone (REPORT_ZONE_FIXTURE), so that each zone's program has tests of its own names.
class REPORT_ZONE_FIXTURE : public ReportFileTest {};

struct Expected {
    const char* zone;
    const char* winterText; // the interval's start in the text's first line
    const char* winterBook; // the first tick in the workbook
    const char* summerText;
    const char* summerBook;
};

const Expected kExpected[] = {
    {"UTC", "00:00:00.000 01.03.2024", "2024/03/01 00:00:00", "00:00:00.000 01.07.2024", "2024/07/01 00:00:00"},
    {"Europe/Moscow", "03:00:00.000 01.03.2024", "2024/03/01 03:00:00", "03:00:00.000 01.07.2024", "2024/07/01 03:00:00"},
    {"Europe/Berlin", "01:00:00.000 01.03.2024", "2024/03/01 01:00:00", "02:00:00.000 01.07.2024", "2024/07/01 02:00:00"},
};

const Expected* expected()
{
    const QByteArray zone = qgetenv("TZ");
    for (const Expected& e : kExpected)
        if (zone == e.zone)
            return &e;
    return nullptr;
}

TEST_F(REPORT_ZONE_FIXTURE, ReportTimesAreLocal)
{
    const Expected* e = expected();
    ASSERT_NE(e, nullptr) << "a zone of the table: " << qgetenv("TZ").constData();
    // 2024-07-01 00:00:00 UTC.
    const qint64 summer = kMarch2024 + (31LL + 30 + 31 + 30) * 24 * 3600 * kSecond;
    struct Case {
        qint64 start;
        const char* text;
        const char* book;
        const char* name;
    };
    for (const Case& c : {Case{kMarch2024, e->winterText, e->winterBook, "winter"}, Case{summer, e->summerText, e->summerBook, "summer"}}) {
        const QString name = QString::fromLatin1(c.name);
        auto text = make<TxtReportTableValue>({gid(1)}, c.start, c.start + kSecond, kSecond, name);
        ASSERT_TRUE(run(*text, {{1, {analog(c.start - kSecond, 1.0f)}}}));
        const QString report = TextCodecWindows1251::instance()->toUnicode(readAll(folder_ + QLatin1Char('/') + name + QStringLiteral(".txt")));
        const QStringList lines = report.split(QStringLiteral("\r\n"));
        ASSERT_GE(lines.size(), 4) << c.name;
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("С ") + QLatin1String(c.text))) << c.name << ": " << lines[0].toStdString();
        const QString tick = QString::fromLatin1(c.text);
        EXPECT_TRUE(lines[3].startsWith(tick.mid(13) + QLatin1Char('\t') + tick.left(12))) << c.name << ": " << lines[3].toStdString();

        auto book = make<XlsReportTableValue>({gid(1)}, c.start, c.start + kSecond, kSecond, name, QStringLiteral("xlsx"));
        ASSERT_TRUE(run(*book, {{1, {analog(c.start - kSecond, 1.0f)}}}));
        QString said;
        ASSERT_EQ(python(QStringLiteral("dump_workbook.py"), {folder_ + QLatin1Char('/') + name + QStringLiteral(".xlsx")}, &said), 0)
            << said.toStdString();
        const QJsonObject cells = QJsonDocument::fromJson(said.toUtf8()).object().value("cells").toObject();
        EXPECT_EQ(cells.value("B2").toObject().value("value").toString(), QLatin1String(c.book)) << c.name;
    }
}

} // namespace
