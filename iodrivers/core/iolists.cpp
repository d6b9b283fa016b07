/*
 * Builds the three-level tree of driver objects from the configuration: complexes under a device,
 * modules under a complex, inputs under a module. The three lists work alike: the constructor
 * connects the handlers, create() stores the parent, makes objects for the records present and
 * then attaches the list object, and clear() undoes this. Later records go through the same append
 * method as the first ones, so both get their key and their binding in the same way.
 */
#include "iodrivers/core/iolists.h"

#include "iodrivers/core/iocomplexbase.h"
#include "iodrivers/core/iodriverdevice.h"
#include "iodrivers/core/ioinputbase.h"
#include "iodrivers/core/iomodulebase.h"
#include "iodrivers/core/tracecolors.h"

#include "runtime/records/describe.h"

#include <cstddef>

// ---- complexes

IoComplexList::IoComplexList(IoDriverDevice* device) : QObject(device), IoListedSet(new MyDescribeComplexListObject(this))
{
    // Until create() has stored the parent there is no factory to call, so a record announced
    // earlier is ignored.
    follow(this, [this](UINT index, const DescribeComplex& record) {
        if (m_device)
            appended(index, append(record));
    });
}

// The base classes hold plain pointers and delete nothing themselves, so the objects must be
// disposed of here.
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
    // append() uses m_device, which is why it is set before this call.
    adopt(records, [this](const DescribeComplex& record) { return append(record); });
}

unsigned IoComplexList::append(const DescribeComplex& record)
{
    if (!record.isEnableWork())
        iotrace::warning(m_device->tracer(), QStringLiteral("Комплекс <%1> выключен.").arg(record.name()));
    // The factory may answer null. The record's item word then becomes 0, which is never a valid
    // key because keys start at 1. If the second of three records gets no object, the words are 1,
    // 0, 2, and removing that record disposes of nothing.
    IoComplexBase* complex = m_device->createComplex(record);
    if (!complex)
        return 0;
    const unsigned key = keep(complex);
    complex->create();
    return key;
}

void IoComplexList::clear() { stopFollowing(); }

// ---- modules

IoModuleList::IoModuleList() : IoListedSet(new MyDescribeModuleListObject(this))
{
    follow(this, [this](UINT index, const DescribeModule& record) {
        if (m_complex)
            appended(index, appendModule(record));
    });
}

IoModuleList::~IoModuleList() { clear(); }

void IoModuleList::create(IoComplexBase* complex)
{
    m_complex = complex;
    DescribeModuleList records{DescribeComplex(complex->describe())};
    if (records.isEmpty())
        iotrace::warning(complex->tracer(), QStringLiteral("Комплекс не содержит модулей."));
    adopt(records, [this](const DescribeModule& record) { return appendModule(record); });
}

unsigned IoModuleList::appendModule(const DescribeModule& record)
{
    IoModuleBase* module = m_complex->createModule(record);
    if (!module)
        return 0;
    // Kept before it is bound; dispose() checks isBound(), so an object that did not get bound is
    // still deleted, without destroy().
    const unsigned key = keep(module);
    module->create(m_complex->notifyWindow());
    if (!record.isEnableWork())
        iotrace::warning(m_complex->tracer(), QStringLiteral("Модуль <%1> выключен.").arg(record.name()));
    return key;
}

void IoModuleList::clear() { stopFollowing(); }

// ---- inputs

IoInputList::IoInputList() : IoListedSet(new MyDescribeInputListObject(this))
{
    follow(this, [this](UINT index, const DescribeInput& record) {
        if (m_module)
            appended(index, appendInput(record));
    });
}

IoInputList::~IoInputList() { clear(); }

void IoInputList::create(IoModuleBase* module)
{
    m_module = module;
    DescribeInputList records{DescribeModule(module->describe())};
    if (records.isEmpty())
        iotrace::warning(module->tracer(), QStringLiteral("Модуль не содержит входов."));
    // Only saves regrowth; records appended later still fit.
    reserveMore(records.count());
    if (NotifyWnd* window = module->complex()->notifyWindow())
        window->reserve(records.count());
    adopt(records, [this](const DescribeInput& record) { return appendInput(record); });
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

void IoInputList::clear() { stopFollowing(); }

bool IoInputList::offsetsValid() const
{
    // An empty list counts as valid.
    for (const IoInputBase* input : objects())
        if (input->isOffsetInvalid())
            return false;
    return true;
}
