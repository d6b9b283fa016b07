// The value types as Qt meta-types: names, QVariant texts and queued signals between threads.
#include "core/types/tests/queuedprobe.h"
#include "core/types/tests/qtprint.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace {

// The expected texts hold Cyrillic letters, so they are decoded as UTF-8 rather than taken as
// Latin-1.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

// Runs on the thread the sender was moved to and emits each signal once. The queued test lists the
// texts of these values in the same order, so a change here needs the same change there.
void ValueSender::send()
{
    // The 0xFF and 0xFFFF parts do not show in the texts: the complex arrives as "Комплекс 5" and
    // the module as "Модуль 5.6".
    emit identifiers(GID_Par(3, 12), GID_Device(3, 7), GID_Input(2, 4, 17), GID_Complex(5, 0xFF, 0xFFFF),
                     GID_Module(5, 6, 0xFFFF));
    emit numbers(GID_Station(4), GID_Folder(405), GID_Archive(6), GID_Algorithm(8), GID_UserGroup(9),
                 GID_List(CGID_List(CGID_Device(1, 6), 0)), GID_Source(GID_Par(1, 2)));
    // The receiver reduces these to plain numbers: the range 10 to 20 becomes its span, 10, and
    // the state 0x45 becomes 69.
    emit values(TimeUlvo(123'456'789), TimeUlvoRange(TimeUlvo(10), TimeUlvo(20)), StateObject(CStateObject(0x45)),
                LevelAccess(ERTLevelAccess(4)), Permission());
}

void ValueReceiver::onIdentifiers(GID_Par par, GID_Device device, GID_Input input, GID_Complex complex, GID_Module module)
{
    // Noted in each slot so that the test can prove on which thread the slot ran, not only that
    // the values arrived.
    threads << QThread::currentThreadId();
    texts << par.toString() << device.toString() << input.toString() << complex.toString() << module.toString();
    ++received;
}

void ValueReceiver::onNumbers(GID_Station station, GID_Folder folder, GID_Archive archive, GID_Algorithm algorithm,
                              GID_UserGroup group, GID_List list, GID_Source source)
{
    threads << QThread::currentThreadId();
    texts << station.toString() << folder.toString() << archive.toString() << algorithm.toString()
          << group.toString() << list.toString() << source.toString();
    // Needs no lock: the slots run on the receiver's thread, which is also where the test's timer
    // reads the counter.
    ++received;
}

void ValueReceiver::onValues(TimeUlvo time, TimeUlvoRange range, StateObject state, LevelAccess level, Permission permission)
{
    threads << QThread::currentThreadId();
    texts << QString::number(time.value()) << QString::number(range.span().value()) << QString::number(state.code())
          << level.toString() << permission.toString();
    ++received;
}

TEST(MetaTypeTest, RegisteredUnderTheirNames)
{
    // Known from the start, before any use in this process.
    for (const char* name : {"GID_Par", "GID_Device", "GID_Input", "GID_Complex", "GID_Module", "GID_Station",
                             "GID_Folder", "GID_Archive", "GID_Algorithm", "GID_UserGroup", "GID_List", "GID_Source",
                             "TimeUlvo", "TimeUlvoRange", "StateObject", "LevelAccess", "Permission"}) {
        SCOPED_TRACE(name);
        const int id = QMetaType::type(name);
        EXPECT_NE(id, QMetaType::UnknownType);
        // Reading the name back from the id catches a type found only through an alias: its id
        // would be known, but its main name would differ.
        EXPECT_STREQ(QMetaType::typeName(id), name);
    }
    EXPECT_EQ(QMetaType::type("GID_Par"), qMetaTypeId<GID_Par>());
    // A name nobody registers, to show that the lookup can fail and the checks above mean
    // something.
    EXPECT_EQ(QMetaType::type("TimeUlvoSpan"), QMetaType::UnknownType);
    EXPECT_EQ(QMetaType::metaObjectForType(qMetaTypeId<StateObject>()), &StateObject::staticMetaObject);
}

TEST(MetaTypeTest, VariantsShowTheirTexts)
{
    // Entries without fromValue also test the type's implicit conversion to QVariant. The
    // default-made values fix the texts of null identifiers, such as "null" and "Null.Null".
    const struct {
        QVariant variant;
        const char* text;
    } cases[] = {
        {GID_Par(3, 12), "3.12"},
        {GID_Par(), "null"},
        {GID_Device(3, 7), "3.7"},
        {GID_Input(2, 4, 17), "Вход 2.4.17"},
        {QVariant::fromValue(GID_Complex(5, 0xFF, 0xFFFF)), "Комплекс 5"},
        {QVariant::fromValue(GID_Module(5, 6, 0xFFFF)), "Модуль 5.6"},
        {GID_Station(4), "4"},
        {GID_Folder(405), "405"},
        {GID_Archive(), "null"},
        {GID_Algorithm(8), "8"},
        {GID_UserGroup(9), "9"},
        {QVariant::fromValue(GID_List()), "Null.Null"},
        {GID_Source(GID_Algorithm(7)).toVariant(), "source: algorithm 7"},
        {LevelAccess(ERTLevelAccess(2)), "Редактор"},
        {QVariant::fromValue(Permission()), "a0000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Checked apart from the text, since toString on a variant that cannot convert just
        // returns an empty string.
        EXPECT_TRUE(c.variant.canConvert<QString>());
        EXPECT_EQ(c.variant.toString(), u(c.text));
    }
    EXPECT_EQ(GID_Par(3, 12).toVariant().value<GID_Par>(), GID_Par(3, 12));
    // userType gives the exact id; type() would answer only that it is some user type.
    EXPECT_EQ(GID_Par(3, 12).toVariant().userType(), qMetaTypeId<GID_Par>());
}

TEST(MetaTypeTest, QueuedSignalsBetweenThreads)
{
    // QCoreApplication keeps a reference to argc and uses argv, so both must outlive it.
    int argc = 1;
    char name[] = "metatype_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    QThread worker;
    ValueSender sender;
    // Queued calls to the sender now run in the worker's event loop, which starts with
    // worker.start().
    sender.moveToThread(&worker);
    ValueReceiver receiver;
    // Connected by signature: the argument types are found by their names.
    ASSERT_TRUE(QObject::connect(&sender, SIGNAL(identifiers(GID_Par, GID_Device, GID_Input, GID_Complex, GID_Module)),
                                 &receiver, SLOT(onIdentifiers(GID_Par, GID_Device, GID_Input, GID_Complex, GID_Module)),
                                 Qt::QueuedConnection));
    // With member pointers the argument types are known to the compiler, so this way of connecting
    // is tested beside the lookup by signature above.
    ASSERT_TRUE(QObject::connect(&sender, &ValueSender::numbers, &receiver, &ValueReceiver::onNumbers, Qt::QueuedConnection));
    ASSERT_TRUE(QObject::connect(&sender, &ValueSender::values, &receiver, &ValueReceiver::onValues, Qt::QueuedConnection));
    worker.start();

    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (receiver.received == 3)
            loop.quit();
    });
    poll.start(10);
    // Ends the wait after 60 seconds, so a lost signal fails the count check below instead of
    // hanging the test.
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    // Queued, so that send runs on the worker. A direct call would emit from the main thread and
    // no value would cross threads.
    QMetaObject::invokeMethod(&sender, "send", Qt::QueuedConnection);
    loop.exec();
    worker.quit();
    // The thread must have ended before the sender and the QThread are destroyed at the end of the
    // test.
    worker.wait();

    ASSERT_EQ(receiver.received, 3);
    for (Qt::HANDLE thread : receiver.threads)
        EXPECT_EQ(thread, QThread::currentThreadId());
    // Events posted from one thread to one receiver at equal priority keep their order, so the 5,
    // 7 and 5 texts of the three signals can be compared as one list.
    const QStringList expected = {
        u("3.12"), u("3.7"), u("Вход 2.4.17"), u("Комплекс 5"), u("Модуль 5.6"),
        u("4"), u("405"), u("6"), u("8"), u("9"), u("10006.   0"), u("source: parameter 1.2"),
        u("123456789"), u("10"), u("69"), u("Администратор"), u("a0000000"),
    };
    EXPECT_EQ(receiver.texts, expected);
}
