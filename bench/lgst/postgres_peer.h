#pragma once
// PostgreSQL 15 as the storage benchmarks' peer: a server this program starts with folders of its
// own (a temporary folder) on a free loopback port, as the user "postgres" when run as root, and
// stops at the end. When it cannot start, `skip()` says why and `conn()` is null.
//
// Durable: fsync, synchronous_commit and full page writes on (a committed transaction survives a
// power loss); otherwise all three off (it survives a killed server only).
#include "tests/support/freeport.h"

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace lgstbench {

class postgres_server {
public:
    explicit postgres_server(bool durable)
    {
        if (!QFileInfo::exists(bin() + QStringLiteral("pg_ctl"))) {
            m_skip = "PostgreSQL 15 is not installed (package postgresql-15)";
            return;
        }
        if (!m_dir.isValid()) {
            m_skip = "no temporary folder";
            return;
        }
        m_data = m_dir.path() + QStringLiteral("/data");
        if (::getuid() == 0) {
            // The server refuses to run as root: it runs as the package's user.
            const passwd* pw = ::getpwnam("postgres");
            if (!pw) {
                m_skip = "running as root and there is no user \"postgres\"";
                return;
            }
            if (::chown(m_dir.path().toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) != 0) {
                m_skip = "cannot hand the temporary folder to \"postgres\"";
                return;
            }
            m_runuser = true;
        }
        m_port = testsupport::freePort();
        if (!run(bin() + QStringLiteral("initdb"), {QStringLiteral("-D"), m_data, QStringLiteral("-A"), QStringLiteral("trust"),
                                                    QStringLiteral("-U"), QStringLiteral("bench"), QStringLiteral("--no-sync")})) {
            m_skip = "initdb failed";
            return;
        }
        const QString sync = durable ? QStringLiteral("on") : QStringLiteral("off");
        const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=%3 -c synchronous_commit=%3 "
                                               "-c full_page_writes=%3")
                                    .arg(m_port)
                                    .arg(m_dir.path(), sync);
        if (!run(bin() + QStringLiteral("pg_ctl"), {QStringLiteral("-D"), m_data, QStringLiteral("-o"), options, QStringLiteral("-l"),
                                                    m_dir.path() + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("start")})) {
            m_skip = "the server did not start";
            return;
        }
        m_started = true;
        m_conn = PQconnectdb(QStringLiteral("host=127.0.0.1 port=%1 user=bench dbname=postgres").arg(m_port).toUtf8().constData());
        if (PQstatus(m_conn) != CONNECTION_OK) {
            m_skip = std::string("cannot connect: ") + PQerrorMessage(m_conn);
            PQfinish(m_conn);
            m_conn = nullptr;
        }
    }
    ~postgres_server()
    {
        if (m_conn)
            PQfinish(m_conn);
        if (m_started)
            run(bin() + QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    }
    postgres_server(const postgres_server&) = delete;
    postgres_server& operator=(const postgres_server&) = delete;

    PGconn* conn() const { return m_conn; }
    const std::string& skip() const { return m_skip; }
    bool exec(const char* sql)
    {
        PGresult* r = PQexec(m_conn, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        return ok;
    }
    // COPY of `rows` (text format, one row a line) in one transaction.
    bool copy(const std::string& table, const std::string& rows)
    {
        PGresult* r = PQexec(m_conn, ("COPY " + table + " FROM STDIN").c_str());
        const bool ok = PQresultStatus(r) == PGRES_COPY_IN;
        PQclear(r);
        if (!ok)
            return false;
        PQputCopyData(m_conn, rows.data(), static_cast<int>(rows.size()));
        PQputCopyEnd(m_conn, nullptr);
        r = PQgetResult(m_conn);
        const bool done = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        // The end of the COPY's results.
        while ((r = PQgetResult(m_conn)) != nullptr)
            PQclear(r);
        return done;
    }

    // The points of one parameter in [from, to] from the table "points" (gid, time, value,
    // state), made into the 14-byte records the storage answers with, as a reader would; their
    // count.
    int read_points(const std::string& gid, const std::string& from, const std::string& to)
    {
        const char* range[] = {gid.c_str(), from.c_str(), to.c_str()};
        PGresult* r = PQexecParams(m_conn, "SELECT time, value, state FROM points WHERE gid = $1 AND time BETWEEN $2 AND $3",
                                   3, nullptr, range, nullptr, nullptr, 0);
        const int n = PQntuples(r);
        std::vector<char> out;
        out.reserve(static_cast<std::size_t>(n) * 14);
        for (int row = 0; row < n; ++row) {
            char rec[14] = {};
            const std::int64_t tt = std::atoll(PQgetvalue(r, row, 0));
            const float v = std::strtof(PQgetvalue(r, row, 1), nullptr);
            std::memcpy(rec, &tt, 8);
            std::memcpy(rec + 8, &v, 4);
            rec[12] = static_cast<char>(std::atoi(PQgetvalue(r, row, 2)));
            out.insert(out.end(), rec, rec + 14);
        }
        PQclear(r);
        return n;
    }

private:
    static QString bin() { return QStringLiteral("/usr/lib/postgresql/15/bin/"); }
    bool run(const QString& program, const QStringList& args)
    {
        QProcess p;
        if (m_runuser)
            p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args);
        else
            p.start(program, args);
        if (!p.waitForFinished(120000))
            return false;
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    QString m_data;
    std::string m_skip;
    int m_port = 0;
    bool m_runuser = false;
    bool m_started = false;
    PGconn* m_conn = nullptr;
};

} // namespace lgstbench
