/*
 * Ties a complex's trace page, notification window and diagnostic source to its life. The start
 * opens the diagnostic parameter, the stop closes it, and a record change in between may open
 * another one. Status codes go out through iodiag, while the last code and its time stay here so
 * that a caller can ask whether it is due again.
 */
#include "iodrivers/core/iocomplexbase.h"

#include "iodrivers/core/iodiag_p.h"
#include "iodrivers/core/tracecolors.h"

#include "core/model/describeparameter.h"
#include "core/plugin/values/valuesourceparameter.h"
#include "dataserver/store/ulvoparameter.h"

#include <QtDebug>

IoComplexBase::IoComplexBase(const DescribeComplex& record, ulvo::TracePagePtr parentPage)
    : IoParameter(record.gid()), m_parentPage(std::move(parentPage)), m_diag(std::make_unique<ValueSourceParameter>())
{
    // Without a parent page m_page stays null, which iodiag::followRecord tests before it renames
    // the page.
    if (m_parentPage)
        m_page = ulvo::TracePagePtr(m_parentPage->createPage(1000, record.name(), nullptr));
}

IoComplexBase::~IoComplexBase()
{
    qDebug() << "IoComplexBase::~IoComplexBase()";
    // Members are destroyed only after this body, so m_window and m_diag still exist while the
    // complex is unbound.
    if (isBound())
        destroy();
}

void IoComplexBase::create() { IoParameter::create(&m_window); }

void IoComplexBase::onStarted()
{
    createDiagParameter();
    const DescribeComplex record = describeComplex();
    iotrace::info(m_page, QStringLiteral("Комплекс '%1' (GID: %2) запущен...").arg(record.name(), gid().toString()));
}

void IoComplexBase::onStoped()
{
    qDebug() << "IoComplexBase::onStoped()";
    const DescribeComplex record = describeComplex();
    iotrace::info(m_page, QStringLiteral("Комплекс '%1' (GID: %2) остановлен...").arg(record.name(), gid().toString()));
    setError(false);
    m_diag->close();
}

bool IoComplexBase::applyOptions()
{
    setOptions(describeComplex().options());
    return true;
}

void IoComplexBase::onDescribeChanged()
{
    IoParameter::onDescribeChanged();
    if (describe().isValid())
        iodiag::followRecord(describeComplex(), m_page, isStarted(), m_diag->gid(), [this] { createDiagParameter(); });
}

void IoComplexBase::createDiagParameter()
{
    if (iodiag::open(*m_diag, describeComplex().gidDiagParameter()))
        updateDiagDescribe();
}

void IoComplexBase::updateDiagDescribe()
{
    if (!m_diag->isOpened())
        return;
    DescribeParameter record = DescribeParameter::find(describeComplex().gidDiagParameter());
    iodiag::applyTable(record, [this](PropertyDiscreteParameter& p) { fillDiagStates(p); });
}

void IoComplexBase::saveOptions()
{
    describeComplex().setOptions(options().toString());
    commitDescribe();
}

bool IoComplexBase::statusRepublishDue() const { return iodiag::republishDue(m_statusTime); }

void IoComplexBase::setStatus(int code, const StateObject& state)
{
    // Kept before publishing, so statusRepublishDue counts from this time even when neither an
    // open source nor a bound record takes the event.
    m_status = code;
    m_statusTime = TimeUlvo::systemTime();
    iodiag::publish(*m_diag, m_pParameter, m_statusTime, code, state, nullptr);
}
