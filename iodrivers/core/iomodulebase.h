#pragma once
// IoModuleBase: what every driver's module shares: its trace page below its complex's, a
// diagnostic parameter with the driver's status table (status codes, and texts when the
// diagnostic parameter is a string parameter), and a Lua sandbox (luasandbox.h) in which the
// option "scriptDecode" (a file inside the project folder) defines the decoders that inputs name.
#include "iodrivers/core/ioparameter.h"
#include "iodrivers/core/luasandbox.h"

#include "core/model/describemodule.h"
#include "core/model/propertydiscrete.h"
#include "core/types/stateobject.h"
#include "core/types/timeulvo.h"
#include "tracing/itracepage.h"

#include <QObject>

#include <memory>

class IoComplexBase;
class IoInputBase;
class IoInputList;
class ValueSourceParameter;
class DescribeInput;

class IoModuleBase : public QObject, public IoParameter {
    Q_OBJECT
public:
    IoModuleBase(const DescribeModule& record, IoComplexBase* complex);
    ~IoModuleBase() override;

    virtual IoInputBase* createInput(const DescribeInput& record) = 0;
    virtual IoInputList* inputList() = 0;
    virtual void fillDiagStates(PropertyDiscreteParameter& property) = 0;
    virtual QString statusText(int code) = 0;

    IoComplexBase* complex() const { return m_complex; }
    DescribeModule describeModule() const { return DescribeModule(describe()); }
    const ulvo::TracePagePtr& tracer() const { return m_page; }
    LuaSandbox& lua() { return m_lua; }
    bool isScriptLoaded() const { return m_scriptLoaded; }
    const QString& scriptPath() const { return m_scriptPath; }
    const TimeUlvo& statusTime() const { return m_statusTime; }
    // The status was published 10 s (on the time scale) or more ago: time to publish it again.
    bool statusRepublishDue() const;
    ValueSourceParameter* diag() const { return m_diag.get(); }

    void setStatus(int code, const StateObject& state);
    // A line on this module's page and on its complex's.
    void traceBoth(const QString& text, ulvo::TraceColor color);
    void createDiagParameter();
    void updateDiagDescribe();
    // Writes the parsed options (as set or removed since the start) back to the record.
    void saveOptions();

    void onDescribeChanged() override;

protected:
    // The diagnostic states of a module that works, fails or is switched off: 2 "Работает",
    // 1 `failed` ("Отказ" unless the driver names it otherwise), 0 "Отключен".
    static void fillWorkingStates(PropertyDiscreteParameter& property, const QString& failed = QStringLiteral("Отказ"));
    // The texts of those status codes ("Работает", `failed`, "Отключен"; "Unknown status" else);
    // the failure is "Ошибка" unless the driver names it otherwise.
    static QString workingStatusText(int code, const QString& failed = QStringLiteral("Ошибка"));
    void onStarted() override;
    void onStoped() override;
    // The record's options, then the decoding script when "scriptDecode" names one; false when
    // the script cannot be loaded (its error traced).
    bool applyOptions() override;

private:
    IoComplexBase* m_complex;
    ulvo::TracePagePtr m_page;
    LuaSandbox m_lua;
    QString m_scriptPath;
    bool m_scriptLoaded = false;
    std::unique_ptr<ValueSourceParameter> m_diag;
    TimeUlvo m_statusTime;
};
