/*
 * Ties a driver's module to its trace page, its diagnostic parameter and its Lua script. A start
 * traces a line and opens the diagnostic parameter, whose state table comes from the driver's
 * fillDiagStates; a stop clears the error mark and closes it. onStarted here does not call
 * applyOptions, so a subclass has to. setStatus publishes a code with the driver's text and stores
 * the time from which statusRepublishDue measures.
 */
#include "iodrivers/core/iomodulebase.h"

#include "iodrivers/core/iocomplexbase.h"
#include "iodrivers/core/iodiag_p.h"
#include "iodrivers/core/tracecolors.h"

#include "core/model/propertydiscrete.h"
#include "core/plugin/values/valuesourceparameter.h"
#include "core/types/projectenv.h"

#include <QtDebug>

// m_diag exists from here on but is opened later, by createDiagParameter. The trace page is
// created only when the complex has a tracer.
IoModuleBase::IoModuleBase(const DescribeModule& record, IoComplexBase* complex)
    : IoParameter(record.gid()), m_complex(complex), m_diag(std::make_unique<ValueSourceParameter>())
{
    if (complex && complex->tracer())
        m_page = ulvo::TracePagePtr(complex->tracer()->createPage(1000, record.name(), nullptr));
}

IoModuleBase::~IoModuleBase()
{
    // A module already destroyed is skipped, since a second destroy() logs a critical message.
    // Virtual calls made from here reach this class's onStoped, not a subclass's, so a subclass
    // with stop work of its own must destroy earlier.
    if (isBound())
        destroy();
}

void IoModuleBase::onStarted()
{
    const DescribeModule record = describeModule();
    iotrace::info(m_complex ? m_complex->tracer() : m_page,
                  QStringLiteral("Модуль '%1' (GID: %2) запущен...").arg(record.name(), gid().toString()));
    createDiagParameter();
}

void IoModuleBase::onStoped()
{
    qDebug() << "IoModuleBase::onStoped()";
    const DescribeModule record = describeModule();
    iotrace::info(m_complex ? m_complex->tracer() : m_page,
                  QStringLiteral("Модуль '%1' (GID: %2) остановлен...").arg(record.name(), gid().toString()));
    setError(false);
    m_diag->close();
}

bool IoModuleBase::applyOptions()
{
    // stop() forgets the options, so they are parsed again before hasOption is asked.
    setOptions(describeModule().options());
    if (!hasOption("scriptDecode"))
        return true;
    QString project = project::getProjectPath();
    if (project == QLatin1String("NULL"))
        project.clear();
    QString error;
    const QString path = LuaSandbox::scriptPath(project, option("scriptDecode"), &error);
    if (!path.isEmpty()) {
        // Kept before the run, so scriptPath() names the file even when running it fails.
        m_scriptPath = path;
        if (m_lua.runFile(path, &error)) {
            m_scriptLoaded = true;
            return true;
        }
    }
    iotrace::error(m_page, error);
    return false;
}

void IoModuleBase::onDescribeChanged()
{
    // The base may start or stop the module, so isStarted() below gives the state after the
    // change.
    IoParameter::onDescribeChanged();
    if (describe().isValid())
        iodiag::followRecord(describeModule(), m_page, isStarted(), m_diag->gid(), [this] { createDiagParameter(); });
}

void IoModuleBase::createDiagParameter()
{
    if (iodiag::open(*m_diag, describeModule().gidDiagParameter()))
        updateDiagDescribe();
}

void IoModuleBase::updateDiagDescribe()
{
    if (!m_diag->isOpened())
        return;
    iodiag::applyTable(m_diag->describe(), [this](PropertyDiscreteParameter& p) { fillDiagStates(p); });
}

void IoModuleBase::traceBoth(const QString& text, ulvo::TraceColor color)
{
    iotrace::line(m_page, text, color);
    if (m_complex)
        iotrace::line(m_complex->tracer(), text, color);
}

void IoModuleBase::saveOptions()
{
    describeModule().setOptions(options().toString());
    commitDescribe();
}

bool IoModuleBase::statusRepublishDue() const { return iodiag::republishDue(m_statusTime); }

void IoModuleBase::setStatus(int code, const StateObject& state)
{
    m_statusTime = TimeUlvo::systemTime();
    const QString text = statusText(code);
    iodiag::publish(*m_diag, m_pParameter, m_statusTime, code, state, &text);
}

void IoModuleBase::fillWorkingStates(PropertyDiscreteParameter& property, const QString& failed)
{
    // The item index is the status code, the same 2, 1 and 0 that workingStatusText translates.
    property.setCount(3);
    property.setItem(2u, {QStringLiteral("Работает"), StateObject(StateObject::Normal)});
    property.setItem(1u, {failed, StateObject(StateObject::Emergency)});
    property.setItem(0u, {QStringLiteral("Отключен"), StateObject(StateObject::Emergency)});
}

QString IoModuleBase::workingStatusText(int code, const QString& failed)
{
    switch (code) {
    case 2: return QStringLiteral("Работает");
    case 1: return failed;
    case 0: return QStringLiteral("Отключен");
    default: return QStringLiteral("Unknown status");
    }
}
