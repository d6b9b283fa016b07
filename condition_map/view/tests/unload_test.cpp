// A process whose library painted the map's view and was unloaded before the application ended
// ends cleanly: nothing the view leaves in Qt's process-wide state (the fonts' cache keys above
// all) may point into the unloaded library.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

TEST(ConditionMapUnload, AProcessThatUnloadsThePaintedViewBeforeItsApplicationEndsEndsCleanly)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QString::fromUtf8(CONDITION_UNLOADPROBE), QStringList{QString::fromUtf8(CONDITION_UNLOADPART)});
    ASSERT_TRUE(probe.waitForStarted(30000));
    ASSERT_TRUE(probe.waitForFinished(240000));
    const QByteArray said = probe.readAll();
    EXPECT_TRUE(said.contains("painted 1100")) << said.constData();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << said.constData();
    EXPECT_EQ(probe.exitCode(), 0) << said.constData();
}
