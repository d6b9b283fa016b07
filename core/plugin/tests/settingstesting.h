#pragma once
// Helpers of the settings-file tests: the application object, files, the boxes shown, and the
// independent reading of libconfig documents with python3-libconf.
#include "platform/ui/messagebox.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace settingstesting {

inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "settings_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The inode of the file: a new one after every write through a temporary file.
inline ino_t inode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The texts of the boxes shown since the last clear.
inline QStringList boxes()
{
    QStringList texts;
    for (const win::MessageBoxRecord& r : win::messageBoxRecord())
        texts << r.request.text;
    return texts;
}

// The documents as python3-libconf reads them: file path to {"parsed", "document"}.
inline QJsonObject readIndependently(const QStringList& files)
{
    const char* script = std::getenv("ULVO_LIBCONF_DUMP");
    EXPECT_NE(script, nullptr);
    if (!script)
        return {};
    const QString output = QString::fromStdString(testenv::root()) + QStringLiteral("/libconf.json");
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"), QStringList{QString::fromUtf8(script), output} + files);
    EXPECT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(readBytes(output)).object();
}

inline QJsonObject document(const QJsonObject& all, const QString& path)
{
    const QJsonObject entry = all.value(path).toObject();
    EXPECT_TRUE(entry.value(QStringLiteral("parsed")).toBool()) << path.toStdString();
    return entry.value(QStringLiteral("document")).toObject();
}

} // namespace settingstesting
