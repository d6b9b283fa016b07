// The decoding scripts' sandbox: what a script from a project folder may and may not do.
#include "iodrivers/core/luasandbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(LuaSandbox, ScriptFunctionsDecodeValues)
{
    LuaSandbox lua;
    QString error;
    ASSERT_TRUE(lua.run("function twice(x) return 2 * x end\n"
                        "function label(x) return string.format('%d', x) end\n"
                        "function root(x) return math.sqrt(x) end\n"
                        "function sum(x) local t = {x, 1}; return t[1] + t[2] end",
                        QStringLiteral("decode.lua"), &error))
        << error.toStdString();
    EXPECT_EQ(lua.call("twice", 21), 42.0);
    EXPECT_EQ(lua.call("root", 16), 4.0);
    EXPECT_EQ(lua.call("sum", 1), 2.0);
    // Not a number, not a function, an error: no value (the caller keeps its own).
    EXPECT_FALSE(lua.call("missing", 1).has_value());
    EXPECT_FALSE(lua.call("label", 1).has_value());
    ASSERT_TRUE(lua.run("function bad(x) error('no') end", QStringLiteral("more.lua"), &error));
    EXPECT_FALSE(lua.call("bad", 1, &error).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("no")));
    // Earlier functions stay defined after a second chunk.
    EXPECT_EQ(lua.call("twice", 1), 2.0);
}

TEST(LuaSandbox, HostileScriptsAreRefused)
{
    struct Hostile {
        const char* name;
        QByteArray chunk;
    };
    const Hostile cases[] = {
        {"os.execute", "os.execute('touch /tmp/pwned')"},
        {"io.open", "io.open('/etc/passwd')"},
        {"require", "require('os')"},
        {"dofile", "dofile('/etc/passwd')"},
        {"loadfile", "loadfile('/etc/passwd')"},
        {"load", "load('return 1')()"},
        {"string.dump", "string.dump(function() end)"},
        {"debug", "debug.sethook()"},
        {"endless loop", "while true do end"},
        {"memory bomb", "local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 1000) .. i end"},
        {"string bomb", "local s = string.rep('x', 2^30)"},
        {"bytecode", QByteArray("\x1bLua\x52\x00", 6)},
    };
    for (const Hostile& h : cases) {
        LuaSandbox lua(8u << 20, 2'000'000);
        QString error;
        EXPECT_FALSE(lua.run(h.chunk, QStringLiteral("hostile.lua"), &error)) << h.name;
        EXPECT_FALSE(error.isEmpty()) << h.name;
        // The state is still usable afterwards.
        EXPECT_TRUE(lua.run("function ok(x) return x + 1 end", QStringLiteral("ok.lua"), &error)) << h.name;
        EXPECT_EQ(lua.call("ok", 1), 2.0) << h.name;
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/pwned")));
}

TEST(LuaSandbox, ADecoderThatNeverEndsIsStoppedEachCall)
{
    LuaSandbox lua(8u << 20, 1'000'000);
    QString error;
    ASSERT_TRUE(lua.run("function spin(x) while true do end end function grow(x) local t = {} "
                        "while true do t[#t + 1] = {} end end",
                        QStringLiteral("spin.lua"), &error));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(lua.call("spin", 1, &error).has_value());
        EXPECT_TRUE(error.contains(QLatin1String("instruction budget"))) << error.toStdString();
    }
    EXPECT_FALSE(lua.call("grow", 1, &error).has_value());
    EXPECT_LE(lua.memoryInUse(), 8u << 20);
}

TEST(LuaSandbox, ScriptPathsStayInsideTheProjectFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString project = root.path() + QStringLiteral("/project");
    ASSERT_TRUE(QDir().mkpath(project + QStringLiteral("/scripts")));
    QFile inside(project + QStringLiteral("/scripts/decode.lua"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write("function f(x) return x end");
    inside.close();
    QFile outside(root.path() + QStringLiteral("/evil.lua"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    ASSERT_TRUE(QFile::link(root.path() + QStringLiteral("/evil.lua"), project + QStringLiteral("/link.lua")));

    QString error;
    EXPECT_EQ(LuaSandbox::scriptPath(project, QStringLiteral("scripts\\decode.lua"), &error),
              QFileInfo(inside).canonicalFilePath());
    EXPECT_EQ(LuaSandbox::scriptPath(project, QStringLiteral("scripts/decode.lua"), &error),
              QFileInfo(inside).canonicalFilePath());
    for (const char* bad : {"../evil.lua", "scripts/../../evil.lua", "/etc/passwd", "C:\\evil.lua", "link.lua", ""}) {
        error.clear();
        EXPECT_TRUE(LuaSandbox::scriptPath(project, QString::fromLatin1(bad), &error).isEmpty()) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
    EXPECT_TRUE(LuaSandbox::scriptPath(QString(), QStringLiteral("decode.lua"), &error).isEmpty());

    LuaSandbox lua;
    EXPECT_TRUE(lua.runFile(QFileInfo(inside).canonicalFilePath(), &error));
    EXPECT_FALSE(lua.runFile(project + QStringLiteral("/none.lua"), &error));
}
