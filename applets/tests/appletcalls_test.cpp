// The rules behind the "Applet" object's calls: picker scope flags, where a program is found,
// starting it without a shell (blanks in its path, shell syntax in its arguments), jump lists.
#include "applets/appletcalls.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace applets;

namespace {

TEST(PickerScope, FlagsAsTheFilterNamesThem)
{
    // The expected values fix the bits: analog is 0x0001, string 0x0008 and multiple 0x8000, while
    // discrete and outflow together fill 0x0006. An empty filter therefore means all four kinds
    // plus multiple.
    EXPECT_EQ(pickerScope(""), 0x800Fu);
    EXPECT_EQ(pickerScope(" analog | string "), 0x0009u);
    EXPECT_EQ(pickerScope("ANALOG|MULTIPLE"), 0x8001u);
    EXPECT_EQ(pickerScope("discrete|outflow"), 0x0006u);
    // A name that is not known adds no bit, so a filter made only of such names gives 0 and does
    // not fall back to the 0x800F of the empty filter.
    EXPECT_EQ(pickerScope("pumps|valves"), 0u);
    EXPECT_EQ(pickerScope("|"), 0u);
}

TEST(DistinctItems, OnceEachInOrder)
{
    // The empty piece between the two commas is dropped, and the second 1.5 goes while the first
    // keeps its place.
    EXPECT_EQ(distinctItems("1.5,,1.7,1.5,9.9"), (QStringList{"1.5", "1.7", "9.9"}));
    EXPECT_TRUE(distinctItems("").isEmpty());
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The blanks in this folder name carry into each path below, so lookup and start are both
        // tried with them.
        root = QString::fromStdString(testenv::root()) + "/programs with blanks";
        QDir(root).removeRecursively();
        QDir().mkpath(root + "/applet");
        QDir().mkpath(root + "/app");
        script(root + "/applet/tool.sh");
        script(root + "/app/tool.sh");
        script(root + "/app/only.sh");
    }
    void TearDown() override { QDir(root).removeRecursively(); }
    // A program that writes its arguments, one a line, to the file its first argument names.
    static void script(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nout=\"$1\"; shift\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString root;
};

TEST_F(ProgramTest, AppletFolderFirstThenApplicationFolderThenAsGiven)
{
    // Both folders hold tool.sh, so this result shows the order of the search.
    EXPECT_EQ(programOf("tool.sh", root + "/applet/", root + "/app"), root + "/applet/tool.sh");
    EXPECT_EQ(programOf("only.sh", root + "/applet/", root + "/app"), root + "/app/only.sh");
    EXPECT_EQ(programOf("sh", root + "/applet/", root + "/app"), "sh");
    EXPECT_EQ(programOf(root + "/app/only.sh", root + "/applet/", root + "/app"), root + "/app/only.sh");
    // An absolute path to a missing file gives an empty string, unlike the bare name "sh", which
    // comes back unchanged.
    EXPECT_EQ(programOf(root + "/app/missing.sh", root + "/applet/", root + "/app"), QString());
}

TEST_F(ProgramTest, StartsWithAnArgumentVectorNeverAShell)
{
    const QString out = root + "/out.txt";
    const QString marker = root + "/injected";
    // The quotes keep the output path, which has blanks, as one argument.
    ASSERT_TRUE(startProgram(root + "/applet/tool.sh",
                             QStringLiteral("\"%1\" \"two words\" \";touch %2\" \"$(touch %2)\"").arg(out, marker)));
    // The program runs on its own after startProgram returns, so its output has to be waited for.
    ASSERT_TRUE(testsupport::eventually([&] { return QFile(out).size() > 0; }));
    QFile file(out);
    ASSERT_TRUE(testsupport::eventually([&] {
        file.open(QIODevice::ReadOnly);
        const QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        return lines.size() >= 4;
    }));
    file.open(QIODevice::ReadOnly);
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(QString::fromUtf8(lines[0]), root + "/applet/tool.sh") << "the path with blanks is one argument";
    EXPECT_EQ(lines[1], "two words");
    EXPECT_EQ(QString::fromUtf8(lines[2]), ";touch " + marker);
    EXPECT_EQ(QString::fromUtf8(lines[3]), "$(touch " + marker + ")");
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_FALSE(startProgram(QString(), "x"));
    EXPECT_FALSE(startProgram(root + "/no such program", ""));
}

} // namespace
