// The input dialog's debugging tab on the shared in-memory data server, whose runtime objects
// deliver what is fired: a typed value and generated values fired through the dialog's debug source
// come back from the data server to the display and the chart, and reach an independent value
// source on another thread.
#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/parameterdialogs.h"
#include "explorer/dialogs/tests/dialogstesting.h"
#include "explorer/dialogs/valuechartview.h"

#include "core/model/describeinput.h"
#include "core/model/describeparameter.h"
#include "core/model/describestation.h"
#include "explorer/shell/eventsourcedebug.h"
#include "core/plugin/signalgenerator.h"
#include "core/plugin/values/valuesourceparameter.h"
#include "core/types/vectoreventptr.h"
#include "explorer/controls/generatorwidget.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QtCharts/QXYSeries>

#include <atomic>
#include <cstring>
#include <chrono>
#include <memory>

using namespace dialogstest;

namespace {

// Fixture with one complex, one module and two working inputs: number 0 takes fractions and number
// 1 is discrete. SetUp writes the records, and open() hands each test a dialog that already stands
// on its debugging tab with its debug source resolved, so the tests can fire values straight away.
class LiveInput : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the records below would be added on a base fixture that failed halfway.
        if (HasFatalFailure())
            return;
        // Removing the group drops what an earlier dialog remembered, so each test starts from the
        // dialog's defaults.
        QSettings().remove(QStringLiteral("Settings/TreeStudio/PropertyInputDialog"));
        inmemory::registerWithRuntime();
        addComplex(1, "Комплекс", CGID_IUDevice());
        addModule(1, 1, "Модуль");
        addInput(1, 1, 0, "Давление", EInterface(851));
        addInput(1, 1, 1, "Клапан", EInterface(852));
        for (int n : {0, 1}) {
            const DescribeInput input = DescribeInput::find(GID_Input(1, 1, n));
            ASSERT_TRUE(input.isValid());
            DescribeModule module = DescribeModule::find(GID_Module(GID_Input(1, 1, 0xFFFF)));
            // The owner list and the record id together name the record to change. The lambda
            // receives the base type, and the cast down to the input type holds because the list
            // is the module's list of inputs. The loop variable is captured by value.
            ASSERT_TRUE(change(module.gidListInput().toCGID_List(), input.idRecord(), [n](CDescribe& r) {
                // The two bits are added to whatever status the record already has. The first test
                // expects the warning about an input that does not work to stay hidden.
                r.status |= CDescribe::StatusWork | CDescribe::StatusEnableWork;
                // The type text decides what the dialog accepts and fires: with n = 0 the text
                // 12.5 goes through as it is, with n = 1 a generated 2.5 comes back as 3.
                std::strcpy(static_cast<CDescribeOfInput&>(r).extType, n == 0 ? "float" : "bool");
            }));
        }
    }
    // The dialog gets no parent, so the returned pointer is its only owner and it dies with the
    // test's variable.
    static std::unique_ptr<PropertyInputDialog> open(int number)
    {
        auto d = std::make_unique<PropertyInputDialog>(DescribeInput::find(GID_Input(1, 1, number)), nullptr);
        d->show();
        // The source finds its record through the event loop, hence the pumping. EXPECT is used
        // because a fatal assertion needs a function that returns void, so after a timeout the
        // dialog is still returned and the test goes on with a recorded failure.
        EXPECT_TRUE(testsupport::pumpUntil([&] { return d->debugSource()->describe().isValid(); }));
        child<QTabWidget>(d.get(), "tabWidget")->setCurrentIndex(1);
        return d;
    }
};

// Sends with the Enter key and not with the button, to show three things at once: the value makes
// the round trip, it is sent once, and the key does not also press the dialog's default button.
TEST_F(LiveInput, ATypedValueReturnsToTheDisplayAndTheChart)
{
    auto d = open(0);
    auto* label = child<QLabel>(d.get(), "labelCurrentValue");
    EXPECT_EQ(label->text(), QStringLiteral("Нет данных"));
    EXPECT_FALSE(child<QWidget>(d.get(), "warningInputNotWorking")->isVisible());
    auto* edit = child<QLineEdit>(d.get(), "editNewValue");
    EXPECT_FALSE(child<QPushButton>(d.get(), "buttonApplyValue")->isEnabled()) << "nothing typed";
    retype(edit, QStringLiteral("12.5"));
    ASSERT_TRUE(child<QPushButton>(d.get(), "buttonApplyValue")->isEnabled());
    QTest::keyClick(edit, Qt::Key_Return);
    // A point appears when the event has come back, so an empty chart means that the value is
    // still on its way. The label is read right after this without a wait of its own.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return d->chart()->series()->count() > 0; }, std::chrono::seconds(30)));
    EXPECT_TRUE(d->isVisible()) << "Enter sent the value and did not close the dialog";
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("12.5"))) << label->text().toStdString();
    // 12.5 has an exact binary form in single and double precision, so the trip through a float
    // input cannot change it.
    EXPECT_DOUBLE_EQ(d->chart()->series()->at(0).y(), 12.5);
    // Gives a second, unwanted event the time to arrive before the points are counted.
    settle();
    EXPECT_EQ(d->chart()->series()->count(), 1) << "Enter fired once";
    retype(edit, QStringLiteral("abc"));
    EXPECT_TRUE(edit->text().isEmpty()) << "an analog input takes numbers only";
}

// The halves are chosen to tell rounding rules apart: rounding to the nearest even number would
// give 0 and 2, while rounding up gives 1 and 3.
TEST_F(LiveInput, GeneratedHalvesFiredIntoADiscreteInputRoundUp)
{
    auto d = open(1);
    // The slot is called by its name, without the generator's timer, so that exactly these two
    // numbers go in. Caller and dialog share a thread, so each call runs at once and the order
    // 0.5, 2.5 is kept.
    for (double v : {0.5, 2.5})
        QMetaObject::invokeMethod(d.get(), "generatorValueChanged", Q_ARG(double, v));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return d->chart()->series()->count() >= 2; }, std::chrono::seconds(30)));
    EXPECT_DOUBLE_EQ(d->chart()->series()->at(0).y(), 1);
    EXPECT_DOUBLE_EQ(d->chart()->series()->at(1).y(), 3);
    // The edit shows the generator's own number with three decimals, 2.500, although 3 was fired
    // and charted.
    EXPECT_EQ(child<QLineEdit>(d.get(), "editNewValue")->text(), QStringLiteral("2.500"));
}

// The parameter dialog's debugging tab: typed values return to the display and the chart, the
// generator's halves are fired into a discrete parameter as whole numbers, Enter never closes it.
class LiveParameter : public DialogsTest {
protected:
    // Makes two working parameters, 1.80 for fractional values and 1.81 as the discrete one, and
    // raises the station's level before a dialog is opened.
    void SetUp() override
    {
        DialogsTest::SetUp();
        if (HasFatalFailure())
            return;
        QSettings().remove(QStringLiteral("Settings/TreeStudio/PropertyParameterDialog"));
        inmemory::registerWithRuntime();
        // The debugging tab is an editor's: this station's record at the administrator's level.
        addStation(GID_Station::gidThisStation().toUINT(), "Этот узел");
        DescribeStation self = DescribeStation::thisDescribeStation();
        ASSERT_TRUE(self.isValid());
        self.setLevelAccess(LevelAccess(ERTLevelAccess(4)));
        // The level is set on the handle first; update() is the step that writes it to the
        // station's record.
        ASSERT_TRUE(self.update());
        for (auto [number, type] : {std::pair<std::uint16_t, std::uint32_t>{80, 56}, {81, 57}}) {
            CDescribeOfParameter* p = addParameter(1, number, "Параметр", "P");
            ASSERT_NE(p, nullptr);
            // A structured binding cannot be captured directly in C++17, so the capture makes an
            // ordinary copy named type.
            ASSERT_TRUE(change(p->gidListOwner, p->idRecord, [type = type](CDescribe& r) {
                static_cast<CDescribeOfParameter&>(r).type = type;
                r.status |= CDescribe::StatusWork | CDescribe::StatusEnableWork;
            }));
            // Looked up after the change, so that type() gives the type just written, and the
            // defaults are chosen by it.
            DescribeParameter handle = DescribeParameter::find(GID_Par(QStringLiteral("1.%1").arg(number)));
            ASSERT_TRUE(handle.isValid());
            DescribeParameter::initializeDescribeParameterForType(handle.type(), handle);
        }
    }
    static std::unique_ptr<PropertyParameterDialog> open(int number)
    {
        auto d = std::make_unique<PropertyParameterDialog>(DescribeParameter::find(GID_Par(QStringLiteral("1.%1").arg(number))),
                                                           nullptr);
        d->show();
        EXPECT_TRUE(testsupport::pumpUntil([&] { return d->debugSource()->describe().isValid(); }));
        // The debugging tab has index 3 in this dialog, against 1 in the input dialog.
        child<QTabWidget>(d.get(), "tabWidget")->setCurrentIndex(3);
        return d;
    }
};

TEST_F(LiveParameter, ATypedValueReturnsAndEnterDoesNotCloseTheDialog)
{
    auto d = open(80);
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("editNewValue"));
    ASSERT_NE(edit, nullptr);
    retype(edit, QStringLiteral("12.5"));
    ASSERT_EQ(edit->text(), QStringLiteral("12.5"));
    // On failure the message prints whether the edit is enabled and whether the warning is shown,
    // the two likely reasons for a grey button.
    ASSERT_TRUE(d->findChild<QPushButton*>(QStringLiteral("buttonApplyValue"))->isEnabled())
        << edit->isEnabled() << " " << d->findChild<QWidget*>(QStringLiteral("warningParameterNotWorking"))->isVisible();
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return d->chart()->series()->count() > 0; }, std::chrono::seconds(30)));
    EXPECT_TRUE(d->isVisible());
    EXPECT_DOUBLE_EQ(d->chart()->series()->at(0).y(), 12.5);
    EXPECT_TRUE(child<QLabel>(d.get(), "labelCurrentValue")->text().startsWith(QStringLiteral("12.5")))
        << child<QLabel>(d.get(), "labelCurrentValue")->text().toStdString();
}

TEST_F(LiveParameter, GeneratedHalvesFiredIntoADiscreteParameterRoundUp)
{
    auto d = open(81);
    for (double v : {0.5, 2.5})
        QMetaObject::invokeMethod(d.get(), "generatorValueChanged", Q_ARG(double, v));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return d->chart()->series()->count() >= 2; }, std::chrono::seconds(30)));
    EXPECT_DOUBLE_EQ(d->chart()->series()->at(0).y(), 1);
    EXPECT_DOUBLE_EQ(d->chart()->series()->at(1).y(), 3);
    // For a discrete parameter the label carries the number in the form (#3), here 2.5 rounded up.
    // Only that part is compared, as other text stands around it.
    EXPECT_TRUE(child<QLabel>(d.get(), "labelCurrentValue")->text().contains(QStringLiteral("(#3)")))
        << child<QLabel>(d.get(), "labelCurrentValue")->text().toStdString();
}

// Hands the dialog a whole vector by emitting the debug source's own signal, so the data server
// takes no part. The emission calls the dialog's slots directly on this thread, which is why the
// count is checked at once, without pumping.
TEST_F(LiveParameter, AVectorOfFiveEventsGivesFivePointsAndShowsTheLast)
{
    auto d = open(81);
    VectorEventPtr vector(5u);
    ASSERT_FALSE(vector.isNull());
    const qint64 now = TimeUlvo::systemTime().value();
    // The times rise and all lie before now: event 1 is five steps back and event 5 one step back.
    // The value equals the index, so a point out of place shows up in the loop below.
    for (std::uint32_t i = 1; i <= 5; ++i)
        ASSERT_TRUE(vector->Insert(CValueEvent(now - qint64(6 - i) * 10000000, i)));
    emit d->debugSource()->dataVectorChanged(vector);
    ASSERT_EQ(d->chart()->series()->count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(d->chart()->series()->at(i).y(), i + 1);
    EXPECT_TRUE(child<QLabel>(d.get(), "labelCurrentValue")->text().contains(QStringLiteral("(#5)")))
        << child<QLabel>(d.get(), "labelCurrentValue")->text().toStdString();
}

// Another client on a thread of its own: a parameter value source that counts what arrives.
class Observer : public QObject {
    Q_OBJECT
public:
    // Written on the observer's thread and read by the test's thread while it pumps, hence atomic.
    std::atomic<int> values{0};
    std::atomic<bool> opened{false};

public slots:
    // Must run on the observer's own thread, because the source is created here as a child of this
    // object, and a child has to live in its parent's thread. The test therefore calls it through
    // invokeMethod.
    void start(const QString& gid)
    {
        m_source = new ValueSourceParameter(this);
        // Passing this object as the context makes the lambda run on its thread.
        connect(m_source, &AbstractValueSource::dataValueChanged, this, [this](const CValueEvent&) { ++values; });
        // A vector counts for as many values as it holds, so five events in one vector add 5, the
        // same as five single ones. A null vector adds nothing.
        connect(m_source, &AbstractValueSource::dataVectorChanged, this,
                [this](const VectorEventPtr& vector) { values += vector.isNull() ? 0 : int(vector->Count()); });
        opened = m_source->open(GID_Par(gid), QFlags<AbstractValueSource::Post>(AbstractValueSource::Realtime));
    }
    // Also to be called on the observer's thread, while its event loop still runs. A second call
    // does nothing, since deleting null is allowed.
    void stop() { delete m_source; m_source = nullptr; }

private:
    ValueSourceParameter* m_source = nullptr;
};

TEST_F(LiveParameter, AGeneratedSineReachesAnotherClientOnAnotherThreadAndReturnsToTheDisplay)
{
    QThread thread;
    Observer observer;
    observer.moveToThread(&thread);
    thread.start();
    // Blocks until start() has finished, so opened can be read on the next line. This needs the
    // thread to be running already, and would deadlock if the observer lived on the calling
    // thread. Subscribing before the dialog fires also means that no value is missed.
    QMetaObject::invokeMethod(&observer, "start", Qt::BlockingQueuedConnection, Q_ARG(QString, QStringLiteral("1.80")));
    ASSERT_TRUE(observer.opened.load());

    auto d = open(80);
    // This generator never runs. It only describes the signal, and its saved bytes are loaded into
    // the dialog's widget below.
    SignalGenerator sine;
    sine.setType(SignalShaped);
    sine.setCurve(QEasingCurve::InOutSine);
    sine.setRange(-10, 10);
    sine.setPeriod(2);
    auto* generator = child<GeneratorWidget>(d.get(), "widgetGenerator");
    ASSERT_TRUE(generator->restore(sine.save()));
    auto* onOff = generator->findChild<QPushButton*>();
    ASSERT_NE(onOff, nullptr);
    onOff->click();
    ASSERT_TRUE(generator->status());
    EXPECT_FALSE(d->findChild<QPushButton*>(QStringLiteral("buttonApplyValue"))->isEnabled()) << "typing waits";
    // Ten seconds of 20 values a second; under load the timer may tick less often.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return observer.values.load() >= 100 && d->chart()->series()->count() >= 100; },
                                       std::chrono::seconds(120)))
        << observer.values.load() << " " << d->chart()->series()->count();
    onOff->click();
    EXPECT_FALSE(generator->status());
    // The source is deleted on its own thread first. After quit() the loop would no longer take
    // the call, and this blocking one would hang.
    QMetaObject::invokeMethod(&observer, "stop", Qt::BlockingQueuedConnection);
    thread.quit();
    // A QThread must have finished before it is destroyed.
    thread.wait();
    // The starting bounds lie far outside the range of -10 to 10, so the first point replaces
    // both.
    double low = 1e9, high = -1e9;
    for (int i = 0; i < d->chart()->series()->count(); ++i) {
        low = std::min(low, d->chart()->series()->at(i).y());
        high = std::max(high, d->chart()->series()->at(i).y());
    }
    // Half of each extreme is enough: the samples need not hit the peaks, but a flat or one-sided
    // signal fails.
    EXPECT_LT(low, -5);
    EXPECT_GT(high, 5);
}

} // namespace

#include "live_test.moc"
