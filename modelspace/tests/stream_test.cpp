// The stream records of models and components, byte for byte, and readers that refuse what a
// stream cannot hold.
#include "modelspace/phmodel.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>

using namespace phm;

namespace {

// Pins the binary form of stored models and what the reader does with input that does not fit it.
// Two helpers run the real writer and reader over a byte array; the others lay out the same
// records by hand, so expected bytes do not come from the writer under test. The tests compare
// bytes, make a round trip, read version 1 records and feed in damaged ones. A refusal means no
// model together with a status other than Ok.
QByteArray storeOf(const QPersistence* object)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(17);
    storeObject(out, object);
    return bytes;
}

// The status is kept beside the model because a missing model alone is ambiguous: a stored null
// object also gives none, but with status Ok.
struct Restored {
    ModelPtr model;
    QDataStream::Status status;
};

Restored restoreOf(const QByteArray& bytes)
{
    QDataStream in(bytes);
    // The same format version as in storeOf, fixed so that the encoding of Qt types does not
    // follow the Qt in use.
    in.setVersion(17);
    QPersistence* object = restoreObject(in);
    // A Model passes into the pointer's ownership. For any other type the cast gives null and the
    // object still belongs to this function, which deletes it below.
    Restored r{ModelPtr(dynamic_cast<Model*>(object)), in.status()};
    if (object && !r.model)
        delete object;
    return r;
}

// Most significant byte first, the default order of QDataStream: 10 becomes 00 00 00 0A.
QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

// QDataStream's form of a QByteArray: the length in bytes, then the bytes with no terminator.
QByteArray qba(const QByteArray& text) { return be32(quint32(text.size())) + text; }

// QDataStream's form of a QString: the length counts bytes, not characters, and each UTF-16 unit
// has its high byte first. "Pump" is 00 00 00 08, then 00 50 00 75 00 6D 00 70.
QByteArray qstr(const QString& text)
{
    QByteArray b = be32(quint32(text.size() * 2));
    for (QChar c : text) {
        b.append(char(c.unicode() >> 8));
        b.append(char(c.unicode() & 0xFF));
    }
    return b;
}

// Ids go least significant byte first, unlike the other numbers in the record: 0x0102030405060708
// becomes 08 07 06 05 04 03 02 01.
QByteArray le64(quint64 v)
{
    QByteArray b(8, '\0');
    for (int i = 0; i < 8; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

// A model record head and fields, as the writer lays them out.
QByteArray modelBytes(const QByteArray& cls, quint16 version, quint64 id, const QString& name, const QByteArray& children,
                      const QByteArray& components, const QByteArray& props)
{
    // The last three arguments bring their own counts: be32(0) is an empty list, while an empty
    // byte array leaves the field out, as version 1 and the truncated records need.
    QByteArray b = qba(cls);
    b.append(char(version >> 8));
    b.append(char(version & 0xFF));
    return b + le64(id) + qstr(name) + children + components + props;
}

} // namespace

TEST(SchemeSpaceStream, AnEmptyModelStoresAsIdNameAndThreeZeroCounts)
{
    // Eight different bytes in the id make a wrong byte order visible. The whole record is 14 + 2
    // + 8 + 12 + 12 = 48 bytes.
    ModelPtr model(new Model(QStringLiteral("Pump"), UniqueId(0x0102030405060708ull)));
    const QByteArray expected =
        modelBytes("phm::Model", 2, 0x0102030405060708ull, QStringLiteral("Pump"), be32(0), be32(0), be32(0));
    EXPECT_EQ(storeOf(model.get()).toHex(), expected.toHex());
}

TEST(SchemeSpaceStream, ANullObjectIsItsNameAlone)
{
    EXPECT_EQ(storeOf(nullptr), qba("NullObject"));
    const Restored r = restoreOf(qba("NullObject"));
    EXPECT_FALSE(r.model);
    EXPECT_EQ(r.status, QDataStream::Ok);
}

TEST(SchemeSpaceStream, ATreeWithComponentsAndPropertiesComesBackWhole)
{
    RootModelPtr root(new RootModel(QStringLiteral("Котельная"), UniqueId(11)));
    ModelPtr child(new Model(QStringLiteral("Насос 1"), UniqueId(12)));
    root->appendChild(child);
    child->setProperty("colour", QStringLiteral("blue"));
    child->setProperty("_m_runtime", 5);
    child->setProperty("_$_cloud_edit", true);
    ComponentPtr component(new Component(GID_Par(3, 1507)));
    // Referenced twice so that the stored count, 2, cannot be mistaken for a flag or a single
    // reference.
    component->addPersistRef();
    component->addPersistRef();
    child->components().append(component);

    const QByteArray bytes = storeOf(root.get());
    const Restored r = restoreOf(bytes);
    ASSERT_EQ(r.status, QDataStream::Ok);
    ASSERT_TRUE(r.model);
    RootModel* back = r.model->asRootModel();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name(), QStringLiteral("Котельная"));
    ASSERT_EQ(back->children().size(), 1);
    const ModelPtr c = back->children().first();
    EXPECT_EQ(c->id(), UniqueId(12));
    EXPECT_EQ(c->property("colour").toString(), QStringLiteral("blue"));
    EXPECT_FALSE(c->property("_m_runtime").isValid()) << "run-time properties are never written";
    EXPECT_FALSE(c->isCloudEditContent());
    ASSERT_EQ(c->components().size(), 1);
    EXPECT_EQ(c->components().first()->gid(), GID_Par(3, 1507));
    EXPECT_EQ(c->components().first()->persistRef(), 2);
    // The stream of the copy is the same bytes.
    EXPECT_EQ(storeOf(back).toHex(), bytes.toHex());
    // Break the parent links of the trees the test built (they are never created in a space).
    root->setChild(ModelVector());
}

TEST(SchemeSpaceStream, AVersionOneModelHasNoPropertyList)
{
    // version 1 model, then another object right after it
    const QByteArray bytes = modelBytes("phm::Model", 1, 5, QStringLiteral("A"), be32(0), be32(0), QByteArray());
    // The null object shows where the reader stopped. Had it looked for a property count in
    // version 1, it would have taken the name length, 10, as ten properties, and the next read
    // would fail.
    QDataStream in(bytes + qba("NullObject"));
    in.setVersion(17);
    ModelPtr m(dynamic_cast<Model*>(restoreObject(in)));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name(), QStringLiteral("A"));
    EXPECT_EQ(restoreObject(in), nullptr);
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_TRUE(in.atEnd());
}

TEST(SchemeSpaceStream, AVersionOneRootModelStillReadsItsCurrentId)
{
    // The current id follows the model's fields as eight more bytes, least significant first.
    const QByteArray bytes =
        modelBytes("phm::RootModel", 1, 5, QStringLiteral("R"), be32(0), be32(0), QByteArray()) + le64(77);
    const Restored r = restoreOf(bytes);
    ASSERT_TRUE(r.model);
    EXPECT_EQ(r.model->asRootModel()->currentId(), UniqueId(77));
}

TEST(SchemeSpaceStream, HostileStreamsAreRefusedWhole)
{
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const QByteArray okChild = modelBytes("phm::Model", 2, 2, QStringLiteral("c"), be32(0), be32(0), be32(0));
    // A count of 0xFFFFFFFF is -1 when read as signed, and 0x7FFFFFFF is the largest positive one,
    // far more than the bytes that follow could hold. A variant is its type number, a null flag
    // byte and the value; type 9 is a list, so its own count comes next. The truncated child loses
    // two bytes of its last count, and the fields after it are left out so that the stream really
    // ends there.
    const Case cases[] = {
        {"a newer version", modelBytes("phm::Model", 3, 1, QStringLiteral("A"), be32(0), be32(0), be32(0))},
        {"an unknown class", modelBytes("phm::Nothing", 1, 1, QStringLiteral("A"), be32(0), be32(0), be32(0))},
        {"children count 0x7FFFFFFF", modelBytes("phm::Model", 2, 1, QStringLiteral("A"), be32(0x7FFFFFFF), be32(0), be32(0))},
        {"children count -1", modelBytes("phm::Model", 2, 1, QStringLiteral("A"), be32(0xFFFFFFFF), be32(0), be32(0))},
        {"components count 0x7FFFFFFF", modelBytes("phm::Model", 2, 1, QStringLiteral("A"), be32(0), be32(0x7FFFFFFF), be32(0))},
        {"properties count -1", modelBytes("phm::Model", 2, 1, QStringLiteral("A"), be32(0), be32(0), be32(0xFFFFFFFF))},
        {"a name longer than the stream", qba("phm::Model") + QByteArray("\x00\x02", 2) + le64(1) + be32(0x7FFFFFFE)},
        {"an odd name length", qba("phm::Model") + QByteArray("\x00\x02", 2) + le64(1) + be32(3) + "abc"},
        {"a class name longer than the stream", be32(0x7FFFFFF0) + "phm"},
        {"an unknown variant type",
         modelBytes("phm::Model", 2, 1, QStringLiteral("A"), be32(0), be32(0), be32(1) + qba("p") + be32(4711) + '\0')},
        {"a variant list (whose reader trusts its count)",
         modelBytes("phm::Model", 2, 1, QStringLiteral("A"), be32(0), be32(0),
                    be32(1) + qba("p") + be32(9) + '\0' + be32(0x7FFFFFFF))},
        {"a truncated child", modelBytes("phm::Model", 2, 1, QStringLiteral("A"), be32(1) + okChild.left(okChild.size() - 2),
                                         QByteArray(), QByteArray())},
        {"a truncated id", qba("phm::Model") + QByteArray("\x00\x02", 2) + QByteArray(3, '\1')},
    };
    for (const Case& c : cases) {
        const Restored r = restoreOf(c.bytes);
        EXPECT_FALSE(r.model) << c.what;
        EXPECT_NE(r.status, QDataStream::Ok) << c.what;
    }
}

TEST(SchemeSpaceStream, EveryTruncationOfAValidStreamIsRefused)
{
    RootModelPtr root(new RootModel(QStringLiteral("R"), UniqueId(1)));
    ModelPtr child(new Model(QStringLiteral("C"), UniqueId(2)));
    root->appendChild(child);
    child->setProperty("n", 42);
    child->components().append(ComponentPtr(new Component(GID_Par(1, 2))));
    const QByteArray bytes = storeOf(root.get());
    root->setChild(ModelVector());
    // Starts with an empty stream and stops one byte short of the whole. The check after the loop
    // shows that the full stream is accepted, so the cut alone causes each refusal.
    for (int n = 0; n < bytes.size(); ++n) {
        const Restored r = restoreOf(bytes.left(n));
        EXPECT_FALSE(r.model) << "cut at " << n;
        EXPECT_NE(r.status, QDataStream::Ok) << "cut at " << n;
    }
    EXPECT_TRUE(restoreOf(bytes).model);
}

TEST(SchemeSpaceStream, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    // 100,000 models each inside the one before
    QByteArray bytes;
    const int depth = 100000;
    // Each 32-byte record has an empty name and a child count of 1, so the next record is its
    // child; the stream comes to 3.2 million bytes. It also ends where the innermost child would
    // begin, so the point is that the call returns at all.
    for (int i = 0; i < depth; ++i)
        bytes += qba("phm::Model") + QByteArray("\x00\x02", 2) + le64(i + 1) + be32(0) + be32(1);
    const Restored r = restoreOf(bytes);
    EXPECT_FALSE(r.model);
    EXPECT_NE(r.status, QDataStream::Ok);
}

TEST(SchemeSpaceStream, ADeclaredPropertyIsNotSetFromAStream)
{
    // One property of type 10, a string, not null, with the value "x". QObject declares objectName
    // itself, so the record is accepted while the value is not applied.
    const QByteArray props = be32(1) + qba("objectName") + be32(10) + '\0' + qstr(QStringLiteral("x"));
    const Restored r = restoreOf(modelBytes("phm::Model", 2, 1, QStringLiteral("A"), be32(0), be32(0), props));
    ASSERT_TRUE(r.model);
    EXPECT_TRUE(r.model->objectName().isEmpty());
}

