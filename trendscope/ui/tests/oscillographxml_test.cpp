// The oscillograph's part of a space's XML export: the element, its graphs in the model's order
// with colour and parameter, read back by xmllint and by Python's XML parser from a whole document
// in the export's encoding (Windows-1251).
#include "../../model/tests/fixture.h"

#include "trendscope/model/graphs.h"
#include "trendscope/model/model.h"
#include "trendscope/ui/oscillographxml.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QXmlStreamWriter>

using namespace trendscope;

namespace {

class OscillographXmlTest : public ::testing::Test {
protected:
    void SetUp() override { fixture::app(); }

    // The document as the space's export frames it: a node holding the set's content. Graphs are
    // put in without attaching them, so no value source is opened.
    QByteArray document(Model* model)
    {
        QByteArray bytes;
        QXmlStreamWriter writer(&bytes);
        writer.setCodec(QTextCodec::codecForName("Windows-1251"));
        writer.setAutoFormatting(true);
        writer.writeStartDocument();
        writer.writeStartElement(QStringLiteral("node"));
        writer.writeAttribute(QStringLiteral("name"), QStringLiteral("Осциллограф"));
        EXPECT_TRUE(OscillographXmlWriter(&writer, model).write());
        writer.writeEndElement();
        writer.writeEndDocument();
        return bytes;
    }
    // What Python's parser reads: one line "tag color gid" per graph after "version".
    QString readByPython(const QByteArray& xml)
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("set.xml"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml);
        f.close();
        QProcess lint;
        lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
        EXPECT_TRUE(lint.waitForFinished(60000));
        EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().constData();
        QProcess py;
        py.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, xml.etree.ElementTree as E\n"
                                 "root = E.parse(sys.argv[1]).getroot()\n"
                                 "osc = root.find('oscillograph')\n"
                                 "print(root.get('name'), osc.get('version'))\n"
                                 "for g in osc: print(g.tag, g.get('color'), g.get('gid'), len(list(g)), repr(g.text))\n"),
                  path});
        EXPECT_TRUE(py.waitForFinished(60000));
        EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
        return QString::fromUtf8(py.readAllStandardOutput());
    }
};

TEST_F(OscillographXmlTest, GraphsInTheModelsOrderWithColourAndParameter)
{
    ModelPtr model(new Model);
    auto* first = new Group;
    auto* second = new Group;
    model->appendGroupForLoading(first);
    model->appendGroupForLoading(second);
    auto* red = new ComponentAnalog(GID_Par(1, 3));
    red->setColor(QColor(255, 0, 0, 100));
    auto* valve = new ComponentLogic(GID_Par(2, 40));
    valve->setColor(QColor(0, 128, 0));
    auto* level = new ComponentAnalog(GID_Par(1, 1));
    level->setColor(QColor(0, 0, 204));
    auto* unbound = new ComponentAnalog(GID_Par());
    unbound->setColor(QColor(1, 2, 3));
    // The second group's graph first by name: the export follows the groups, not any sorting.
    second->appendComponent(level);
    first->appendComponent(red);
    first->appendComponent(valve);
    first->appendComponent(unbound);

    const QByteArray xml = document(model.get());
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>")) << xml.left(60).constData();
    EXPECT_TRUE(xml.contains("<ComponentAnalog color=\"#ff0000\" gid=\"1.3\"/>")) << xml.constData();
    EXPECT_EQ(readByPython(xml), QStringLiteral("Осциллограф 1.0\n"
                                                "ComponentAnalog #ff0000 1.3 0 None\n"
                                                "ComponentLogic #008000 2.40 0 None\n"
                                                "ComponentAnalog #010203 null 0 None\n"
                                                "ComponentAnalog #0000cc 1.1 0 None\n"));
    EXPECT_FALSE(red->valueSource().isOpened()) << "writing a graph out opens no value source";
    EXPECT_EQ(red->history(), nullptr);
    model->clear();
}

TEST_F(OscillographXmlTest, ASetWithoutGraphsAndAnUnreadableOneGiveTheBareElement)
{
    ModelPtr empty(new Model);
    EXPECT_EQ(readByPython(document(empty.get())), QStringLiteral("Осциллограф 1.0\n"));

    // A damaged set file reads as a new empty model marked unreadable: described the same way.
    QTemporaryDir dir;
    QFile f(Model::setFilePath(dir.path()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a set file");
    f.close();
    ModelPtr damaged(Model::restoreFromFolder(dir.path()));
    ASSERT_TRUE(damaged);
    EXPECT_TRUE(damaged->isUnreadable());
    EXPECT_EQ(readByPython(document(damaged.get())), QStringLiteral("Осциллограф 1.0\n"));
}

} // namespace
