// XML export: the tree as nested nodes, read back by xmllint, with the characters XML escapes,
// Cyrillic in Windows-1251 and characters outside the code page as references.
#include "testspace.h"

#include "modelspace/xmlwriter.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

using namespace phm;

namespace {

// A viewer that writes one element of its own per model and one resource.
class XmlSpace : public testspace::TestSpace {
public:
    using TestSpace::TestSpace;
    // Called once for each node written, after its children, so model B yields the text "of B".
    void writeModelXml(const ModelPtr& model, QXmlStreamWriter* w) override
    {
        w->writeTextElement(QStringLiteral("content"), QStringLiteral("of ") + model->name());
    }
    void writeResourcesXml(const ModelPtr&, QXmlStreamWriter* w) override
    {
        w->writeEmptyElement(QStringLiteral("picture"));
    }
};

// Evaluates an XPath expression on the file and joins standard output with standard error, so a
// parse error or an empty node set shows up in the compared text instead of passing as an empty
// result.
QString xmllint(const QString& file, const QString& xpath)
{
    QProcess p;
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), xpath, file});
    // The marker matches none of the expected values, so a machine without xmllint fails the
    // comparisons with a readable reason.
    if (!p.waitForStarted(10000))
        return QStringLiteral("<no xmllint>");
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed() + QString::fromUtf8(p.readAllStandardError()).trimmed();
}

} // namespace

TEST(SchemeSpaceXml, TheTreeWithEscapesCyrillicAndReferencesReadsBack)
{
    testspace::app();
    win::setUnattended(true);
    QTemporaryDir dir;
    XmlSpace space(dir.path());
    space.load();
    // Covers each path through encode: markup characters the stream writer escapes, Cyrillic and
    // the euro sign as single bytes, the check mark as a reference, and U+0001, which is dropped.
    const QString awkward = QString::fromUtf8("Котёл & <насос> \"1\" '2' €✓") + QChar(0x0001);
    // The largest 64-bit id shows that it is written as an unsigned decimal; a signed conversion
    // would give -1.
    RootModelPtr root(new RootModel(awkward, UniqueId(18446744073709551615ull)));
    ModelPtr a(new Model(QStringLiteral("A"), UniqueId(2)));
    ModelPtr b(new Model(QStringLiteral("B"), UniqueId(3)));
    ModelPtr c(new Model(QStringLiteral("C"), UniqueId(4)));
    // The tree is root with A and B, and C under A: four nodes.
    a->appendChild(c);
    root->appendChild(a);
    root->appendChild(b);
    space._slotCreateModel(root, nullptr);

    const QString file = dir.path() + QStringLiteral("/out.xml");
    // Answers the file dialog with a name that has no extension, so the export has to add it.
    win::setDialogSink([&](const win::DialogRequest&) {
        win::DialogAnswer answer;
        answer.paths = QStringList{dir.path() + QStringLiteral("/out")};
        return answer;
    });
    space.saveModelToXML(root);
    // The sink holds a reference to dir, so it is removed before dir goes out of scope.
    win::setDialogSink({});
    ASSERT_TRUE(QFile::exists(file)) << "the name gets \".xml\"";

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>")) << bytes.left(60).toStdString();
    EXPECT_TRUE(bytes.contains("&#10003;")) << "a character outside the code page is a reference";
    EXPECT_FALSE(bytes.contains('\x01')) << "a character XML cannot carry is left out";

    // The expected name lacks the trailing U+0001 but is otherwise unchanged after unescaping.
    EXPECT_EQ(xmllint(file, QStringLiteral("string(/ulvo/node/@name)")).toStdString(),
              QString::fromUtf8("Котёл & <насос> \"1\" '2' €✓").toStdString());
    EXPECT_EQ(xmllint(file, QStringLiteral("string(/ulvo/node/@id)")), QStringLiteral("18446744073709551615"));
    EXPECT_EQ(xmllint(file, QStringLiteral("count(//node)")), QStringLiteral("4"));
    EXPECT_EQ(xmllint(file, QStringLiteral("string(/ulvo/node/node[1]/node/@name)")), QStringLiteral("C"));
    EXPECT_EQ(xmllint(file, QStringLiteral("string(/ulvo/node/node[2]/@name)")), QStringLiteral("B"));
    EXPECT_EQ(xmllint(file, QStringLiteral("string(/ulvo/node/node[2]/content)")), QStringLiteral("of B"));
    EXPECT_EQ(xmllint(file, QStringLiteral("count(/ulvo/resource/picture)")), QStringLiteral("1"));
}

TEST(SchemeSpaceXml, EncodingKeepsTheCodePageAndRefersToTheRest)
{
    int dropped = 0;
    // One byte each: 0xC6 is the Cyrillic letter and 0x88 the euro sign.
    EXPECT_EQ(XmlWriter::encode(QString::fromUtf8("aЖ€"), &dropped), QByteArray("a\xC6\x88", 3));
    // The emoji is a surrogate pair in the QString and must become one reference, 128512
    // (0x1F600), not two.
    EXPECT_EQ(XmlWriter::encode(QString::fromUtf8("✓😀"), &dropped), QByteArray("&#10003;&#128512;"));
    EXPECT_EQ(dropped, 0);
    // U+0002 is a control character and 0xD800 has no low surrogate after it, so both are counted
    // and only "x" remains.
    EXPECT_EQ(XmlWriter::encode(QString(QChar(0x0002)) + QChar(0xD800) + QStringLiteral("x"), &dropped), QByteArray("x"));
    EXPECT_EQ(dropped, 2);
}
