// The parameter manager's pages, in-process: GetListOf::params over 100,000 parameters of the
// in-memory data server (the answer built as JSON, no socket), beside Debian's SQLite answering
// the same pages from a table of the same parameters with a folder closure table (LIKE, a
// registered REGEXP, LIMIT and OFFSET), in the same run:
//   first page, next page, a page at 90,000, a plain filter, a word filter, a regular expression
//   and a folder subtree.
// Goal: at least SQLite's queries/s for the first and next pages (time ratio <= 1), at least half
// of it for the others (time ratio <= 2).
#include "bench/ratios.h"
#include "bench/scratch.h"
#include "core/model/dataserverlink.h"
#include "runtime/devruntime.h"
#include "runtime/records/describe.h"
#include "tests/support/inmemory.h"
#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"
#include "webconfig/getlistof.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Both fills loop i from 1 to this count and derive each field from i through the helpers below,
// so the two sides hold the same rows in the same order.
constexpr int kParameters = 100000;
constexpr int kPage = 50;
constexpr int kTopFolders = 10;
constexpr int kChildFolders = 9; // below each top folder: folders are 1..100

// The letter SQLite stores for parameter i. It must keep the same order of remainders as typeOf,
// which sets the type in the data server; otherwise a filter such as "ad" would select different
// rows on each side.
const char* kindOf(int i) { return i % 4 == 0 ? "d" : (i % 4 == 1 ? "a" : (i % 4 == 2 ? "s" : "o")); }
std::uint32_t typeOf(int i)
{
    return i % 4 == 0 ? CDescribeOfParameter::TypeDiscrete
                      : (i % 4 == 1 ? CDescribeOfParameter::TypeAnalog
                                    : (i % 4 == 2 ? CDescribeOfParameter::TypeString : CDescribeOfParameter::TypeOutflow));
}
// Every fifth parameter is a pump, so 20,000 names contain "pump" and the filters below also
// depend on the number that ends the name.
QString nameOf(int i) { return i % 5 == 0 ? QStringLiteral("Boiler pump %1").arg(i) : QStringLiteral("Feed valve %1").arg(i); }
// Spreads the parameters evenly over folders 1 to 100, 1,000 in each: i = 100 falls in folder 1, i
// = 102 in folder 3.
int folderOf(int i) { return 1 + i % (kTopFolders * (1 + kChildFolders)); }
// Folders 1 to 10 are top folders and get -1; the others follow in blocks of nine, so 11 to 19 lie
// under 1 and 29 to 37 under 3. The closure loop in fillSqlite relies on -1 to stop.
int parentOf(int folder) { return folder <= kTopFolders ? -1 : 1 + (folder - kTopFolders - 1) / kChildFolders; }
// Parameter i as station.number: 1.1 .. 1.50000, 2.1 .. 2.50000.
std::uint16_t stationOf(int i) { return std::uint16_t(1 + (i - 1) / 50000); }
// Starts again at 1 for each station: i = 50000 gives 50000 and i = 50001 gives 1 in station 2.
// The split also keeps the number within its 16 bits.
std::uint16_t numberOf(int i) { return std::uint16_t(1 + (i - 1) % 50000); }

// One page request, given to both sides. A folder of -1 means no folder condition, start is the
// number of matching rows to skip, and kinds holds type letters, to which "w" (words) or "r"
// (regular expression) may be added.
struct Query {
    int folder;
    int start;
    const char* filter;
    const char* kinds;
};
const Query kFirst{-1, 0, "", "ad"};
const Query kNext{-1, kPage, "", "ad"};
// With all four kinds no row is filtered out, so this page is exactly parameters 90001 to 90050.
const Query kFar{-1, 90000, "", "adso"};
// Matches pumps whose number begins with 9: 90, 95, 900 to 995 and so on. The fiftieth is 9135, so
// a scan in order can stop early.
const Query kPlain{-1, 0, "pump 9", "adso"};
// Both parts must begin a word, which leaves pumps whose number begins with 97. The fiftieth is
// 97135, so nearly the whole table is read before the page is full.
const Query kWords{-1, 0, "pum 97", "adsow"};
const Query kRegex{-1, 0, "pump 9\\d*5$", "adsor"};
// Folder 3 and its children 29 to 37, ten folders with 10,000 parameters in all.
const Query kFolder{3, 0, "", "adso"};

// ---- ours
GetListOf* controller = nullptr;

// Times params alone. The response is new in each pass, so no answer adds to the one before, and
// it is built on a null pointer in place of a connection.
void ours(benchmark::State& state, const Query& q)
{
    HttpRequest request;
    for (auto _ : state) {
        HttpResponse response(nullptr);
        controller->params(request, response, q.folder, kPage, uint(q.start), QString::fromUtf8(q.filter),
                           QString::fromLatin1(q.kinds), 0);
    }
}

// ---- SQLite
sqlite3* db = nullptr;

// SQLite turns "X REGEXP Y" into regexp(Y, X), so argv[0] is the pattern and argv[1] the text. The
// compiled pattern is kept as auxiliary data of argument 0, so that a constant pattern is not
// compiled again for each row.
void regexpFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    auto* compiled = static_cast<QRegularExpression*>(sqlite3_get_auxdata(context, 0));
    if (!compiled) {
        compiled = new QRegularExpression(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0]))),
                                          QRegularExpression::CaseInsensitiveOption);
        // Compiles at once, so the cost falls on the first row rather than on some later match.
        compiled->optimize();
        sqlite3_set_auxdata(context, 0, compiled, [](void* p) { delete static_cast<QRegularExpression*>(p); });
        // The pointer is read back because SQLite owns it from here and may already have deleted
        // it, for instance when it ran out of memory. Using the old pointer would then touch freed
        // memory.
        compiled = static_cast<QRegularExpression*>(sqlite3_get_auxdata(context, 0));
        if (!compiled) {
            sqlite3_result_error(context, "regexp", -1);
            return;
        }
    }
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    // A NULL text counts as no match.
    sqlite3_result_int(context, text && compiled->match(QString::fromUtf8(text)).hasMatch());
}

// Runs set-up statements, several in one string if needed. A failure ends the program, so that
// queries are not measured on a half-filled database.
void exec(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", error);
        std::exit(1);
    }
}

void fillSqlite()
{
    sqlite3_open(":memory:", &db);
    // SQLite has the REGEXP operator but no function behind it, so this must be registered before
    // peer prepares a statement that uses it.
    sqlite3_create_function(db, "regexp", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, regexpFunction, nullptr, nullptr);
    // As INTEGER PRIMARY KEY, pos is the row key itself, so ORDER BY pos can walk the table
    // without a sort and stop at LIMIT. The key (anc, des) keeps the descendants of one folder
    // together.
    exec("CREATE TABLE p(pos INTEGER PRIMARY KEY, name TEXT, short TEXT, id TEXT, folder INTEGER, kind TEXT);"
         "CREATE TABLE closure(anc INTEGER, des INTEGER, PRIMARY KEY(anc, des)) WITHOUT ROWID;");
    exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO p VALUES(?,?,?,?,?,?)", -1, &insert, nullptr);
    for (int i = 1; i <= kParameters; ++i) {
        const QByteArray name = nameOf(i).toUtf8();
        const QByteArray id = QStringLiteral("%1.%2").arg(stationOf(i)).arg(numberOf(i)).toUtf8();
        sqlite3_bind_int(insert, 1, i);
        // name and id die at the end of each pass, so SQLite must take its own copy; the literals
        // bound as SQLITE_STATIC outlive the statement.
        sqlite3_bind_text(insert, 2, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, "", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 5, folderOf(i));
        sqlite3_bind_text(insert, 6, kindOf(i), -1, SQLITE_STATIC);
        sqlite3_step(insert);
        // A statement that has been stepped must be reset before the next pass can bind new
        // values.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // Pairs each folder with itself and with each of its ancestors: folder 29 gives (29,29) and
    // (3,29). The pair with itself is what makes a subtree include its own root.
    for (int f = 1; f <= kTopFolders * (1 + kChildFolders); ++f)
        for (int a = f; a != -1; a = parentOf(a))
            exec(QStringLiteral("INSERT INTO closure VALUES(%1,%2)").arg(a).arg(f).toUtf8().constData());
    exec("COMMIT");
}

const char* const kColumns = "SELECT name, short, id, folder, kind FROM p WHERE ";
// ?1 and ?2 belong to the page size and offset, so conditions passed to peer number their own
// parameters from ?3.
const char* const kOrder = " ORDER BY pos LIMIT ?1 OFFSET ?2";

QString kindsIn(const char* kinds)
{
    QStringList letters;
    // Skips "w" and "r", which choose how the filter is read and are not kinds: "adsow" gives kind
    // IN ('a','d','s','o').
    for (const char* k = kinds; *k; ++k)
        if (std::strchr("adso", *k))
            letters << QStringLiteral("'%1'").arg(QLatin1Char(*k));
    return QStringLiteral("kind IN (%1)").arg(letters.join(QLatin1Char(',')));
}

// Prepares the statement once and times binding, stepping and building the JSON. The where text
// follows the kind condition directly, so it is either empty or begins with " AND". Texts and a
// folder both bind from ?3, so a query uses one or the other.
void peer(benchmark::State& state, const char* where, const Query& q, const QStringList& texts = {})
{
    sqlite3_stmt* statement = nullptr;
    const QByteArray sql = QByteArray(kColumns) + kindsIn(q.kinds).toUtf8() + where + kOrder;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        return;
    }
    // The UTF-8 forms are made once, outside the timed loop, and live until the statement is
    // finalized, which the SQLITE_STATIC binding below requires.
    const QList<QByteArray> bound = [&] {
        QList<QByteArray> all;
        for (const QString& t : texts)
            all << t.toUtf8();
        return all;
    }();
    for (auto _ : state) {
        // Returns the statement to its start; without it the binds would be refused after the
        // previous pass.
        sqlite3_reset(statement);
        sqlite3_bind_int(statement, 1, kPage);
        sqlite3_bind_int(statement, 2, q.start);
        for (int i = 0; i < bound.size(); ++i)
            sqlite3_bind_text(statement, 3 + i, bound[i].constData(), -1, SQLITE_STATIC);
        if (q.folder != -1)
            sqlite3_bind_int(statement, 3, q.folder);
        QJsonArray page;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QJsonArray row;
            for (int c = 0; c < 5; ++c)
                row.append(c == 3 ? QString::number(sqlite3_column_int(statement, c))
                                  : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, c))));
            page.append(row);
        }
        // Turning the page into text is part of the measured work, and DoNotOptimize keeps the
        // unused result from being dropped.
        benchmark::DoNotOptimize(QJsonDocument(QJsonObject{{QStringLiteral("params"), page}}).toJson(QJsonDocument::Compact));
    }
    sqlite3_finalize(statement);
}

// Matches where a word begins with part: at the start of the text or after a character that is not
// a letter, digit or underscore. For "97" this accepts "pump 970" but not "pump 197". The part is
// escaped, so its characters are taken literally.
QString wordPattern(const QString& part)
{
    return QStringLiteral("(^|\\s|[^a-zA-Zа-яА-ЯёЁ0-9_])(?=") + QRegularExpression::escape(part) + QLatin1Char(')');
}

void BM_Ours_FirstPage(benchmark::State& s) { ours(s, kFirst); }
void BM_Sqlite_FirstPage(benchmark::State& s) { peer(s, "", kFirst); }
void BM_Ours_NextPage(benchmark::State& s) { ours(s, kNext); }
void BM_Sqlite_NextPage(benchmark::State& s) { peer(s, "", kNext); }
void BM_Ours_PageAt90000(benchmark::State& s) { ours(s, kFar); }
void BM_Sqlite_PageAt90000(benchmark::State& s) { peer(s, "", kFar); }
void BM_Ours_Plain(benchmark::State& s) { ours(s, kPlain); }
void BM_Sqlite_Plain(benchmark::State& s)
{
    peer(s, " AND (name LIKE ?3 OR short LIKE ?3 OR id LIKE ?3)", kPlain, {QStringLiteral("%pump 9%")});
}
void BM_Ours_Words(benchmark::State& s) { ours(s, kWords); }
void BM_Sqlite_Words(benchmark::State& s)
{
    // Both words must be found in the same column, in either order; one in name and the other in
    // short is not enough.
    peer(s, " AND ((name REGEXP ?3 AND name REGEXP ?4) OR (short REGEXP ?3 AND short REGEXP ?4))", kWords,
         {wordPattern(QStringLiteral("pum")), wordPattern(QStringLiteral("97"))});
}
void BM_Ours_Regex(benchmark::State& s) { ours(s, kRegex); }
void BM_Sqlite_Regex(benchmark::State& s)
{
    peer(s, " AND (name REGEXP ?3 OR short REGEXP ?3)", kRegex, {QString::fromUtf8(kRegex.filter)});
}
void BM_Ours_FolderSubtree(benchmark::State& s) { ours(s, kFolder); }
void BM_Sqlite_FolderSubtree(benchmark::State& s)
{
    // The subquery returns the root as well, through its pair with itself: for 3 it gives 3 and 29
    // to 37.
    peer(s, " AND folder IN (SELECT des FROM closure WHERE anc = ?3)", kFolder);
}

// The function names become the benchmark names, which the pairs in main repeat as strings;
// renaming a function means changing both.
BENCHMARK(BM_Ours_FirstPage);
BENCHMARK(BM_Sqlite_FirstPage);
BENCHMARK(BM_Ours_NextPage);
BENCHMARK(BM_Sqlite_NextPage);
BENCHMARK(BM_Ours_PageAt90000);
BENCHMARK(BM_Sqlite_PageAt90000);
BENCHMARK(BM_Ours_Plain);
BENCHMARK(BM_Sqlite_Plain);
BENCHMARK(BM_Ours_Words);
BENCHMARK(BM_Sqlite_Words);
BENCHMARK(BM_Ours_Regex);
BENCHMARK(BM_Sqlite_Regex);
BENCHMARK(BM_Ours_FolderSubtree);
BENCHMARK(BM_Sqlite_FolderSubtree);

void fillDataServer()
{
    DevRuntimeInstall();
    inmemory::registerWithRuntime();
    model::setDataServerCreators(
        {inmemory::createServerComponent, inmemory::createListComponent, inmemory::createParameterComponent});
    inmemory::createServer();
    for (int f = 1; f <= kTopFolders * (1 + kChildFolders); ++f) {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfFolder);
        auto* folder = static_cast<CDescribeOfFolder*>(image);
        folder->gid = CGID_Folder(f);
        // A top folder has the parent -1, the same value that marks the end of the chain on the
        // SQLite side.
        folder->gidParent = CGID_Folder(parentOf(f));
        std::snprintf(folder->name, sizeof folder->name, "Folder %d", f);
        inmemory::store().add(CGID_List::GID_ListOfFolder, *image);
        CDescribe::ReleaseDescribe(image);
    }
    for (int i = 1; i <= kParameters; ++i) {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* p = static_cast<CDescribeOfParameter*>(image);
        p->gid = CGID_Par(stationOf(i), numberOf(i));
        p->type = typeOf(i);
        p->gidFolder = CGID_Folder(folderOf(i));
        p->SetName(nameOf(i).toLatin1().constData());
        p->status |= CDescribe::StatusEnableWork;
        inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
        CDescribe::ReleaseDescribe(image);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    QCoreApplication app(argc, argv);
    fillDataServer();
    fillSqlite();
    controller = new GetListOf;
    controller->start();
    {
        // Both sides answer the same first page.
        HttpRequest request;
        HttpResponse response(nullptr);
        controller->params(request, response, -1, 1, 0, QString(), QStringLiteral("ad"), 0);
    }
    // Each entry names our benchmark, then SQLite's, then the highest time ratio that meets the
    // goal.
    const int status = benchratio::run(argc, argv,
                                       {{"BM_Ours_FirstPage", "BM_Sqlite_FirstPage", 1.0},
                                        {"BM_Ours_NextPage", "BM_Sqlite_NextPage", 1.0},
                                        {"BM_Ours_PageAt90000", "BM_Sqlite_PageAt90000", 2.0},
                                        {"BM_Ours_Plain", "BM_Sqlite_Plain", 2.0},
                                        {"BM_Ours_Words", "BM_Sqlite_Words", 2.0},
                                        {"BM_Ours_Regex", "BM_Sqlite_Regex", 2.0},
                                        {"BM_Ours_FolderSubtree", "BM_Sqlite_FolderSubtree", 2.0}});
    delete controller;
    // SQLite refuses to close a connection that still has open statements; fillSqlite and peer
    // finalize theirs before this point.
    sqlite3_close(db);
    return status;
}
