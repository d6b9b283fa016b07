#pragma once
// The independent Python reader and writer of the multitude files (tools/multitude.py), for the
// tests that check files against it. SYNCRELAY_MULTITUDE_PY names the script.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace multitudepy {

// Runs the script; `strict`: a script that fails is a test failure (off for readers that poll a
// folder whose files come and go, where the next poll reads again).
inline QByteArray run(const QStringList& args, bool strict = true)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QString::fromUtf8(SYNCRELAY_MULTITUDE_PY)} + args);
    const bool finished = p.waitForFinished(60000);
    if (strict) {
        EXPECT_TRUE(finished);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    }
    return p.readAllStandardOutput();
}

// The file as the script reads it: {"ok", "key", "sections": [{"name", "count", "items": [{"id",
// "data" (hex), "marker"}]}]}, or {"ok": false, "error"}.
inline QJsonObject read(const QString& path, bool strict = true)
{
    return QJsonDocument::fromJson(run({QStringLiteral("read"), path}, strict)).object();
}

// Writes the file that `model` (the form read() gives) describes to `out`.
inline void write(const QJsonObject& model, const QString& out)
{
    const QString modelPath = out + QStringLiteral(".json");
    QFile f(modelPath);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(model).toJson());
    f.close();
    run({QStringLiteral("write"), modelPath, out});
    QFile::remove(modelPath);
}

} // namespace multitudepy
