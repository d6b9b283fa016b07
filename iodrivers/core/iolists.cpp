#include "iodrivers/core/iolists.h"

#include "iodrivers/core/iocomplexbase.h"
#include "iodrivers/core/iodriverdevice.h"
#include "iodrivers/core/ioinputbase.h"
#include "iodrivers/core/iomodulebase.h"
#include "iodrivers/core/tracecolors.h"

#include "runtime/records/describe.h"

#include <cstddef>

// ---- complexes

IoComplexList::IoComplexList(IoDriverDevice* device) : QObject(device), m_list(new MyDescribeComplexListObject(this))
{
    connect(m_list, &DescribeComplexListObject::describeAppended, this, &IoComplexList::onDescribeAppended,
            Qt::DirectConnection);
    connect(m_list, &DescribeListObject::describeAboutToBeRemoved, this, &IoComplexList::onDescribeAboutToBeRemoved,
            Qt::DirectConnection);
}

IoComplexList::~IoComplexList() { clear(); }

void IoComplexList::create(IoDriverDevice* device)
{
    m_device = device;
    const CDescribeOfIUDevice* record = device->describeRecord();
    CFilterUINT filter;
    filter.value = record ? record->gid.AsValue() : 0xFFFFFFFFu;
    filter.mask = 0xFFFFFFFFu;
    filter.offset = offsetof(CDescribeOfComplex, gidDevice);
    DescribeComplexList records(filter);
    if (records.isEmpty())
        iotrace::warning(device->tracer(), QStringLiteral("Устройство не содержит комплексов."));
    for (int i = 0; i < records.count(); ++i)
        records.setItemData(i, append(records.at(i)));
    if (records.isCreated())
        m_list->attach(records);
}

unsigned IoComplexList::append(const DescribeComplex& record)
{
    if (!record.isEnableWork())
        iotrace::warning(m_device->tracer(), QStringLiteral("Комплекс <%1> выключен.").arg(record.name()));
    IoComplexBase* complex = m_device->createComplex(record);
    if (!complex)
        return 0;
    const unsigned key = keep(complex);
    complex->create();
    return key;
}

void IoComplexList::onDescribeAppended(UINT index, const DescribeComplex& record)
{
    if (m_device)
        m_list->setItemData(static_cast<int>(index), append(record));
}

void IoComplexList::onDescribeAboutToBeRemoved(UINT index) { dispose(m_list->itemDataUINT(static_cast<int>(index))); }

void IoComplexList::clear()
{
    m_list->release();
    disposeAll();
}

// ---- modules

IoModuleList::IoModuleList() : m_list(new MyDescribeModuleListObject(this))
{
    connect(m_list, &DescribeModuleListObject::describeAppended, this, &IoModuleList::onDescribeAppended,
            Qt::DirectConnection);
    connect(m_list, &DescribeListObject::describeAboutToBeRemoved, this, &IoModuleList::onDescribeAboutToBeRemoved,
            Qt::DirectConnection);
}

IoModuleList::~IoModuleList() { clear(); }

void IoModuleList::create(IoComplexBase* complex)
{
    m_complex = complex;
    DescribeModuleList records{DescribeComplex(complex->describe())};
    if (records.isEmpty())
        iotrace::warning(complex->tracer(), QStringLiteral("Комплекс не содержит модулей."));
    for (int i = 0; i < records.count(); ++i)
        records.setItemData(i, appendModule(records.at(i)));
    if (records.isCreated())
        m_list->attach(records);
}

unsigned IoModuleList::appendModule(const DescribeModule& record)
{
    IoModuleBase* module = m_complex->createModule(record);
    if (!module)
        return 0;
    const unsigned key = keep(module);
    module->create(m_complex->notifyWindow());
    if (!record.isEnableWork())
        iotrace::warning(m_complex->tracer(), QStringLiteral("Модуль <%1> выключен.").arg(record.name()));
    return key;
}

void IoModuleList::onDescribeAppended(UINT index, const DescribeModule& record)
{
    if (m_complex)
        m_list->setItemData(static_cast<int>(index), appendModule(record));
}

void IoModuleList::onDescribeAboutToBeRemoved(UINT index) { dispose(m_list->itemDataUINT(static_cast<int>(index))); }

void IoModuleList::clear()
{
    m_list->release();
    disposeAll();
}

// ---- inputs

IoInputList::IoInputList() : m_list(new MyDescribeInputListObject(this))
{
    connect(m_list, &DescribeInputListObject::describeAppended, this, &IoInputList::onDescribeAppended,
            Qt::DirectConnection);
    connect(m_list, &DescribeListObject::describeAboutToBeRemoved, this, &IoInputList::onDescribeAboutToBeRemoved,
            Qt::DirectConnection);
}

IoInputList::~IoInputList() { clear(); }

void IoInputList::create(IoModuleBase* module)
{
    m_module = module;
    DescribeInputList records{DescribeModule(module->describe())};
    if (records.isEmpty())
        iotrace::warning(module->tracer(), QStringLiteral("Модуль не содержит входов."));
    reserveMore(records.count());
    if (NotifyWnd* window = module->complex()->notifyWindow())
        window->reserve(records.count());
    for (int i = 0; i < records.count(); ++i)
        records.setItemData(i, appendInput(records.at(i)));
    if (records.isCreated())
        m_list->attach(records);
}

unsigned IoInputList::appendInput(const DescribeInput& record)
{
    IoInputBase* input = m_module->createInput(record);
    if (!input)
        return 0;
    const unsigned key = keep(input);
    input->create(m_module->complex()->notifyWindow());
    if (!record.isEnableWork())
        iotrace::warning(m_module->tracer(), QStringLiteral("Вход <%1> выключен.").arg(record.name()));
    return key;
}

void IoInputList::onDescribeAppended(UINT index, const DescribeInput& record)
{
    if (m_module)
        m_list->setItemData(static_cast<int>(index), appendInput(record));
}

void IoInputList::onDescribeAboutToBeRemoved(UINT index) { dispose(m_list->itemDataUINT(static_cast<int>(index))); }

void IoInputList::clear()
{
    m_list->release();
    disposeAll();
}

bool IoInputList::offsetsValid() const
{
    for (const IoInputBase* input : objects())
        if (input->isOffsetInvalid())
            return false;
    return true;
}
