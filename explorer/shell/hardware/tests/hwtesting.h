#pragma once
// The hardware supervision's tests: one QApplication for the process (offscreen, or the test's own
// X server when ULVO_TEST_XVFB is set, as the shared controls' tests start it), the object model's
// fixture over the data server (the real one in programs built with
// ULVO_MODEL_TESTS_ON_REAL_SERVER, the in-memory one where a refusal must be forced), message boxes
// and modal dialogs answered by the test, and seeds of the records the supervision shows.
//
// The stand-in driver library "IoHwProbe.so" and the manifests of manifests/ lie beside the test
// programs; the fixture makes that folder the explorer's component folder while a test runs.
#include "core/model/tests/modelfixture.h"

#include "explorer/shell/hardware/modelhardware.h"

#include "platform/ui/dialogs.h"

#include <QModelIndex>

#include <memory>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <functional>

class QApplication;
class CDescribeOfStation;
class CDescribeOfIUDevice;
class CDescribeOfComplex;
class CDescribeOfModul;
class CDescribeOfParameter;

namespace hwtest {

// The process's application: offscreen, or on an X server of the test's own when ULVO_TEST_XVFB
// is set (tests/support/xvfb.h).
QApplication& application();
// Serves events until `done` holds or the limit passes; serves events for a while.
bool waitFor(const std::function<bool()>& done, int limitMs = 30000);
void serveFor(int ms);

// Text written as UTF-8 in the test source.
inline QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// A model once its drivers are filed (initializeFinished came), with every list read.
template <class Model = ModelHadrware>
std::unique_ptr<Model> readyModel()
{
    auto model = std::make_unique<Model>();
    bool finished = false;
    QObject::connect(model.get(), &ModelHadrware::initializeFinished, [&finished] { finished = true; });
    EXPECT_TRUE(waitFor([&] { return finished; })) << "initializeFinished never came";
    model->fetchAll();
    return model;
}
// The row reached from the top by the names of column 0, one per level; invalid when a name is
// missing.
QModelIndex indexOf(const QAbstractItemModel& model, const QStringList& path);
// The names of column 0 below a row.
QStringList names(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex());
// Ticks (2), partly ticks (1) or unticks (0) a row as the check box does.
bool tick(QAbstractItemModel& model, const QModelIndex& index, int state = 2);
// The parameters with that name (any type).
QList<DescribeParameter> parametersNamed(const QString& name);

class HardwareTest : public modeltest::ModelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Message boxes seen since SetUp (texts), and the modal dialogs run (object names).
    QStringList boxes() const { return m_boxes; }
    // Answers modal dialogs while the test runs; the default answers each at once (rejected).
    void setDialogSink(win::DialogSink sink);

    // This station's record (station 1, which the store holds from the start, or a new one): its
    // name and its option string set as another client sets them.
    static CDescribeOfStation* setSelfStation(const char* name, const char* options);
    // An I/O driver device of a station.
    static CDescribeOfIUDevice* addDriver(std::uint16_t station, std::uint16_t number, const char* name,
                                          const char* library);
    // A device of another type (a user tool).
    static CDescribeOfIUDevice* addTool(std::uint16_t station, std::uint16_t number, const char* name,
                                        const char* library);
    // A complex served by the device; a module in the complex's list.
    static CDescribeOfComplex* addHwComplex(std::uint8_t number, const char* name, const CDescribeOfIUDevice* device,
                                            const char* options = "");
    static CDescribeOfModul* addHwModule(std::uint8_t complex, std::uint8_t number, const char* name,
                                         const char* options = "");
    // A parameter of this station with the type and name (UTF-8).
    static CDescribeOfParameter* addNamedParameter(std::uint16_t number, const char* name, std::uint32_t type);

    // What another client does: edits a live record and commits it, or deletes it.
    static bool changeRecord(CDescribe* record, const std::function<void(CDescribe&)>& edit);
    static bool removeRecord(CDescribe* record);

    // Every line of Qt's message log since SetUp ("<level>: <text>", level one of debug, info,
    // warning, critical), and whether one holds all the words.
    QStringList logLines() const;
    bool logged(const QStringList& words) const;

private:
    static void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text);

    QStringList m_boxes;
    QtMessageHandler m_previousHandler = nullptr;
};

// The Windows-1251 form of a UTF-8 text copied into a fixed field.
template <std::size_t N>
void copyText(char (&field)[N], const char* utf8)
{
    const QByteArray text = modeltest::cp1251(utf8);
    std::strncpy(field, text.constData(), N - 1);
    field[N - 1] = 0;
}

} // namespace hwtest
