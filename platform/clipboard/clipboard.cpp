#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/transfer_p.h"

#include "core/lists/describealgorithmlist.h"
#include "core/lists/describearchivelist.h"
#include "core/lists/describecomplexlist.h"
#include "core/lists/describedevicelist.h"
#include "core/lists/describeinputlist.h"
#include "core/lists/describemodulelist.h"
#include "core/lists/describeparameterlist.h"
#include "core/lists/describestationlist.h"
#include "core/model/describealgorithm.h"
#include "core/model/describearchive.h"
#include "core/model/describeinput.h"
#include "core/model/describeparameter.h"
#include "core/model/describeparametercontainer.h"
#include "core/model/describeparameterdummy.h"
#include "core/model/describestation.h"
#include "core/types/corelog.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/globalmem.h"
#include "platform/win/replacefile.h"
#include "runtime/records/describe.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMimeData>

#include <cstring>
#include <optional>

namespace clipboard {

std::int32_t ownedKind(std::int32_t kind)
{
    switch (Describe::TypeDescribe(kind)) {
    case Describe::TypeDescribe::Complex: return std::int32_t(Describe::TypeDescribe::Module);
    case Describe::TypeDescribe::Module: return std::int32_t(Describe::TypeDescribe::Input);
    default: return 0;
    }
}

namespace {

TransferHeader headerOf(std::int32_t kind, std::uint16_t version, std::size_t count)
{
    TransferHeader header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.version = version;
    header.kind = kind;
    header.count = std::uint32_t(count);
    header.recordSize = CDescribe::SizeOf(EInterface(kind));
    return header;
}

void appendBlock(QByteArray& out, std::int32_t kind, const std::vector<Node>& nodes)
{
    const std::uint32_t count = std::uint32_t(nodes.size());
    out.append(reinterpret_cast<const char*>(&count), sizeof count);
    for (const Node& n : nodes)
        out += n.record;
    if (const std::int32_t owned = ownedKind(kind))
        for (const Node& n : nodes)
            appendBlock(out, owned, n.owned);
}

// Reads the bytes at `at` as outside input: each step checks what is left first.
class Reader {
public:
    Reader(const QByteArray& bytes, std::size_t at) : m_bytes(bytes), m_at(at) {}
    bool atEnd() const { return m_at == std::size_t(m_bytes.size()); }
    bool word(std::uint32_t* value)
    {
        if (std::size_t(m_bytes.size()) - m_at < sizeof *value)
            return false;
        std::memcpy(value, m_bytes.constData() + m_at, sizeof *value);
        m_at += sizeof *value;
        return true;
    }
    // `count` records of `kind`, each with the kind word of that kind; `budget` is what may
    // still be read over all levels.
    bool records(std::int32_t kind, std::uint32_t count, std::uint64_t* budget, std::vector<Node>* out, const char** why)
    {
        const unsigned size = CDescribe::SizeOf(EInterface(kind));
        if (count > *budget) {
            *why = "too many records";
            return false;
        }
        *budget -= count;
        if (quint64(m_bytes.size()) - m_at < quint64(count) * size) {
            *why = "a length that does not match the count";
            return false;
        }
        out->reserve(count);
        for (std::uint32_t i = 0; i < count; ++i, m_at += size) {
            CDescribe head;
            std::memcpy(&head, m_bytes.constData() + m_at, sizeof head);
            if (std::int32_t(head.typeDescribe) != kind) {
                *why = "a record of another kind inside";
                return false;
            }
            out->push_back(Node{QByteArray(m_bytes.constData() + m_at, int(size)), {}});
        }
        return true;
    }
    // The blocks of what each of `nodes` (of `kind`) owns.
    bool owned(std::int32_t kind, std::uint64_t* budget, std::vector<Node>* nodes, const char** why)
    {
        const std::int32_t ownedKind = clipboard::ownedKind(kind);
        if (!ownedKind)
            return true;
        for (Node& n : *nodes) {
            std::uint32_t count = 0;
            if (!word(&count)) {
                *why = "a length that does not match the count";
                return false;
            }
            if (!records(ownedKind, count, budget, &n.owned, why) || !owned(ownedKind, budget, &n.owned, why))
                return false;
        }
        return true;
    }

private:
    const QByteArray& m_bytes;
    std::size_t m_at;
};

} // namespace

QByteArray pack(std::int32_t kind, const std::vector<QByteArray>& records)
{
    const TransferHeader header = headerOf(kind, kVersion, records.size());
    QByteArray out(reinterpret_cast<const char*>(&header), sizeof header);
    out.reserve(int(sizeof header + records.size() * header.recordSize));
    for (const QByteArray& r : records)
        out += r;
    return out;
}

QByteArray packTree(std::int32_t kind, const std::vector<Node>& nodes)
{
    if (!ownedKind(kind)) {
        std::vector<QByteArray> records;
        records.reserve(nodes.size());
        for (const Node& n : nodes)
            records.push_back(n.record);
        return pack(kind, records);
    }
    const TransferHeader header = headerOf(kind, kVersionDeep, nodes.size());
    QByteArray out(reinterpret_cast<const char*>(&header), sizeof header);
    for (const Node& n : nodes)
        out += n.record;
    if (const std::int32_t owned = ownedKind(kind))
        for (const Node& n : nodes)
            appendBlock(out, owned, n.owned);
    return out;
}

bool unpackTree(const QByteArray& bytes, std::int32_t kind, std::vector<Node>* nodes, QString* why)
{
    const char* reason = nullptr;
    auto fail = [&](const char* text) {
        nodes->clear();
        if (why)
            *why = QString::fromLatin1(text);
        return false;
    };
    nodes->clear();
    TransferHeader header;
    if (std::size_t(bytes.size()) < sizeof header)
        return fail("too short for the header");
    std::memcpy(&header, bytes.constData(), sizeof header);
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0)
        return fail("not a transfer of records");
    const bool deep = header.version == kVersionDeep && ownedKind(kind) != 0;
    if ((header.version != kVersion && !deep) || header.reserved != 0)
        return fail("another version");
    if (header.kind != kind)
        return fail("records of another kind");
    const unsigned size = CDescribe::SizeOf(EInterface(kind));
    if (size == 0 || header.recordSize != size)
        return fail("a record size that is not the kind's");
    if (header.count > kMaxRecords)
        return fail("too many records");
    if (!deep && quint64(bytes.size()) != sizeof header + quint64(header.count) * size)
        return fail("a length that does not match the count");
    Reader reader(bytes, sizeof header);
    std::uint64_t budget = kMaxRecords;
    if (!reader.records(kind, header.count, &budget, nodes, &reason) || (deep && !reader.owned(kind, &budget, nodes, &reason)))
        return fail(reason);
    if (!reader.atEnd())
        return fail("a length that does not match the count");
    return true;
}

bool unpack(const QByteArray& bytes, std::int32_t kind, std::vector<QByteArray>* records, QString* why)
{
    std::vector<Node> nodes;
    records->clear();
    if (!unpackTree(bytes, kind, &nodes, why))
        return false;
    records->reserve(nodes.size());
    for (Node& n : nodes)
        records->push_back(std::move(n.record));
    return true;
}

bool parameterIdentifiers(const QByteArray& bytes, std::vector<std::uint32_t>* identifiers, QString* why)
{
    identifiers->clear();
    std::vector<QByteArray> records;
    if (!unpack(bytes, std::int32_t(IDI_EDescribeOfParameter), &records, why))
        return false;
    identifiers->reserve(records.size());
    for (const QByteArray& r : records) {
        // unpack gave records of exactly the parameter record's size.
        CDescribeOfParameter record;
        std::memcpy(static_cast<void*>(&record), r.constData(), sizeof record);
        identifiers->push_back(record.gid.AsValue());
    }
    return true;
}

} // namespace clipboard

namespace {

using clipboard::pack;
using clipboard::unpack;
using Kind = Describe::TypeDescribe;

// The registered clipboard format of a kind: "Ulvo.Describe<Kind>".
UINT formatOf(Kind kind)
{
    const QByteArray name = "Ulvo.Describe" + Describe::typeDescribeString(kind).toLatin1();
    return RegisterClipboardFormatA(name.constData());
}

// The suffix of a transfer file of the kind, as the device templates' "*.DescribeDevice".
QString suffixOf(Kind kind) { return QStringLiteral(".Describe") + Describe::typeDescribeString(kind); }

QByteArray recordBytes(const Describe& d)
{
    const unsigned size = CDescribe::SizeOf(EInterface(std::int32_t(d.typeDescribe())));
    if (d.isNull() || size == 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(d.ptr()), int(size));
}

using clipboard::Node;

// A record with what it owns in the project: a complex with its modules, a module with its inputs
// (read from their lists), so that a copy of it is whole.
Node nodeOf(const Describe& d)
{
    Node node{recordBytes(d), {}};
    if (d.typeDescribe() == Kind::Complex) {
        DescribeModuleList modules{DescribeComplex(d)};
        for (const DescribeModule& m : modules.toList())
            if (Node owned = nodeOf(m); !owned.record.isEmpty())
                node.owned.push_back(std::move(owned));
    } else if (d.typeDescribe() == Kind::Module) {
        DescribeInputList inputs{DescribeModule(d)};
        for (const DescribeInput& i : inputs.toList())
            if (Node owned = nodeOf(i); !owned.record.isEmpty())
                node.owned.push_back(std::move(owned));
    }
    return node;
}

bool putOnClipboard(UINT format, const QByteArray& bytes)
{
    if (!OpenClipboard(nullptr))
        return false;
    bool ok = false;
    if (EmptyClipboard()) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(bytes.size()));
        if (void* to = block ? GlobalLock(block) : nullptr) {
            std::memcpy(to, bytes.constData(), std::size_t(bytes.size()));
            GlobalUnlock(block);
            ok = SetClipboardData(format, block) != nullptr;
            if (!ok)
                GlobalFree(block);
        }
    }
    CloseClipboard();
    return ok;
}

// The bytes of the format on the clipboard (empty when it holds none); nothing when the clipboard
// cannot be opened.
std::optional<QByteArray> readClipboard(UINT format)
{
    QByteArray out;
    if (!OpenClipboard(nullptr))
        return std::nullopt;
    if (HANDLE block = GetClipboardData(format)) {
        const SIZE_T size = GlobalSize(block);
        if (const void* from = GlobalLock(block)) {
            out = QByteArray(static_cast<const char*>(from), int(size));
            GlobalUnlock(block);
        }
    }
    CloseClipboard();
    return out;
}

QByteArray takeFromClipboard(UINT format) { return readClipboard(format).value_or(QByteArray()); }

bool available(Kind kind)
{
    const UINT format = formatOf(kind);
    if (!IsClipboardFormatAvailable(format))
        return false;
    // A format on the clipboard is taken for records only when it reads as a transfer of them.
    // While another thread holds the clipboard open it cannot be read: the one that has just
    // published a change (whose change notices reach the GUI thread while it still holds the
    // clipboard, as the parameter wizard's texts do beside its list) or one reading it. The
    // format is there then; whoever takes the records reads and checks them.
    const std::optional<QByteArray> bytes = readClipboard(format);
    if (!bytes)
        return true;
    std::vector<QByteArray> records;
    return unpack(*bytes, std::int32_t(kind), &records) && !records.empty();
}

constexpr qint64 kMaxFileBytes = qint64(sizeof(clipboard::TransferHeader)) + 2048ll * clipboard::kMaxRecords;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return QByteArray();
    return file.read(kMaxFileBytes + 1);
}

QString askOpen(Kind kind)
{
    return win::openFileName(nullptr, QCoreApplication::translate("Clipboard", "Load from file"), QString(),
                             QCoreApplication::translate("Clipboard", "Records (*%1);;All files (*)").arg(suffixOf(kind)));
}

// The stand-alone copies of one kind read from bytes.
template <class Dummy, class Record>
QList<Dummy> copiesOf(const QByteArray& bytes, Kind kind)
{
    QList<Dummy> out;
    std::vector<QByteArray> records;
    QString why;
    if (!unpack(bytes, std::int32_t(kind), &records, &why)) {
        if (!bytes.isEmpty())
            qWarning().noquote() << "Clipboard: records refused:" << why;
        return out;
    }
    for (const QByteArray& r : records) {
        Record record;
        std::memcpy(static_cast<void*>(&record), r.constData(), sizeof record);
        out.append(Dummy(record));
    }
    return out;
}

// A copy made a new record: no record number, and for the kinds whose identifier the data server
// gives, an empty identifier.
template <class Dummy, class Record>
void makeNew(Dummy& copy, bool newIdentifier)
{
    copy.clearIdRecord();
    if constexpr (requires(Record r) { r.gid.Empty(); })
        if (newIdentifier)
            static_cast<Record*>(copy.ptr())->gid.Empty();
}

// Inserts every copy into `list` after `adjust`; true when every one was added.
template <class Dummy, class Record, class List, class Adjust>
bool insertAll(const QByteArray& bytes, Kind kind, List& list, bool newIdentifier, Adjust&& adjust)
{
    QList<Dummy> copies = copiesOf<Dummy, Record>(bytes, kind);
    if (copies.isEmpty())
        return false;
    bool all = true;
    for (Dummy& copy : copies) {
        makeNew<Dummy, Record>(copy, newIdentifier);
        if (!adjust(copy)) {
            all = false;
            continue;
        }
        all = list.append(copy).isValid() && all;
    }
    return all;
}

auto keep = [](auto&) { return true; };

bool insertArchives(const QByteArray& bytes)
{
    DescribeArchiveList list;
    return insertAll<DescribeArchiveDummy, CDescribeOfArchive>(bytes, Kind::Archive, list, true, keep);
}

bool insertAlgorithms(const QByteArray& bytes)
{
    DescribeAlgorithmList list;
    return insertAll<DescribeAlgorithmDummy, CDescribeOfAlgorithm>(bytes, Kind::Algorithm, list, true, keep);
}

bool insertStations(const QByteArray& bytes)
{
    // A station keeps its number: it is the station's address in the system.
    DescribeStationList list;
    return insertAll<DescribeStationDummy, CDescribeOfStation>(bytes, Kind::Station, list, false, keep);
}

bool insertDevices(const QByteArray& bytes, bool ioDriversOnly)
{
    DescribeDeviceList list;
    return insertAll<DescribeDeviceDummy, CDescribeOfIUDevice>(bytes, Kind::Device, list, true, [&](DescribeDeviceDummy& d) {
        return !ioDriversOnly || d.isIoDriver();
    });
}

// The stand-alone copy of one record of a transfer, made a new record.
template <class Dummy, class Record>
Dummy newCopyOf(const QByteArray& bytes)
{
    Record record;
    std::memcpy(static_cast<void*>(&record), bytes.constData(), sizeof record);
    Dummy copy(record);
    makeNew<Dummy, Record>(copy, false);
    return copy;
}

// Inputs appended below `module`; true when every one was added.
bool insertInputNodes(const DescribeModule& module, const std::vector<Node>& nodes)
{
    if (nodes.empty())
        return true;
    if (!module.isValid())
        return false;
    // The owner's list gives the new input its number.
    DescribeInputList list(module);
    bool all = true;
    for (const Node& n : nodes)
        all = list.append(newCopyOf<DescribeInputDummy, CDescribeOfInput>(n.record)).isValid() && all;
    return all;
}

// Modules appended below `complex`, each with its inputs; true when every record was added.
bool insertModuleNodes(const DescribeComplex& complex, const std::vector<Node>& nodes)
{
    if (nodes.empty())
        return true;
    if (!complex.isValid())
        return false;
    // The owner's list gives the new module its number.
    DescribeModuleList list(complex);
    bool all = true;
    for (const Node& n : nodes) {
        const DescribeModule made = list.append(newCopyOf<DescribeModuleDummy, CDescribeOfModul>(n.record));
        all = made.isValid() && insertInputNodes(made, n.owned) && all;
    }
    return all;
}

std::vector<Node> treeOf(const QByteArray& bytes, Kind kind)
{
    std::vector<Node> nodes;
    QString why;
    if (!clipboard::unpackTree(bytes, std::int32_t(kind), &nodes, &why) && !bytes.isEmpty())
        qWarning().noquote() << "Clipboard: records refused:" << why;
    return nodes;
}

// Complexes appended for the I/O driver, each with its modules and their inputs.
bool insertComplexes(const QByteArray& bytes, const GID_Device& ioDriver)
{
    const std::vector<Node> nodes = treeOf(bytes, Kind::Complex);
    if (nodes.empty())
        return false;
    DescribeComplexList list;
    bool all = true;
    for (const Node& n : nodes) {
        DescribeComplexDummy copy = newCopyOf<DescribeComplexDummy, CDescribeOfComplex>(n.record);
        copy.setGidDevice(ioDriver);
        const DescribeComplex made = list.append(copy);
        all = made.isValid() && insertModuleNodes(made, n.owned) && all;
    }
    return all;
}

bool insertModules(const QByteArray& bytes, const DescribeComplex& complex)
{
    if (!complex.isValid())
        return false;
    const std::vector<Node> nodes = treeOf(bytes, Kind::Module);
    return !nodes.empty() && insertModuleNodes(complex, nodes);
}

bool insertInputs(const QByteArray& bytes, const DescribeModule& module)
{
    if (!module.isValid())
        return false;
    const std::vector<Node> nodes = treeOf(bytes, Kind::Input);
    return !nodes.empty() && insertInputNodes(module, nodes);
}

bool insertParameters(const QByteArray& bytes, const GID_Folder& folder)
{
    DescribeParameterList list;
    return insertAll<DescribeParameterDummy, CDescribeOfParameter>(bytes, Kind::Parameter, list, true,
                                                                    [&](DescribeParameterDummy& d) {
                                                                        d.setGidFolder(folder);
                                                                        return true;
                                                                    });
}

QByteArray fromClipboard(Kind kind) { return takeFromClipboard(formatOf(kind)); }

// Asks for the file and writes the records to it through a temporary file and a rename, so that
// a reader or a crash sees the old file or the whole new one.
void saveRecords(Kind kind, const std::vector<Node>& records)
{
    QString path = win::saveFileName(nullptr, QCoreApplication::translate("Clipboard", "Save to file"), QString(),
                                     QCoreApplication::translate("Clipboard", "Records (*%1)").arg(suffixOf(kind)));
    if (path.isEmpty())
        return;
    if (!path.endsWith(suffixOf(kind), Qt::CaseInsensitive))
        path += suffixOf(kind);
    const QByteArray bytes = clipboard::packTree(std::int32_t(kind), records);
    win::ReplaceStep failed = win::ReplaceStep::None;
    if (!win::replaceFile(path.toStdString(), std::string_view(bytes.constData(), std::size_t(bytes.size())), {}, &failed))
        ulvoCritical("Clipboard::storeToFile") << "Can't save" << path;
}

QByteArray fromFile(Kind kind)
{
    const QString path = askOpen(kind);
    return path.isEmpty() ? QByteArray() : readFile(path);
}

} // namespace

void Clipboard::copyToClipboard(const Describe& describe)
{
    Node node = nodeOf(describe);
    if (node.record.isEmpty())
        return;
    const Kind kind = describe.typeDescribe();
    std::vector<Node> nodes;
    nodes.push_back(std::move(node));
    if (!putOnClipboard(formatOf(kind), clipboard::packTree(std::int32_t(kind), nodes)))
        qWarning().noquote() << "Clipboard: the record could not be put on the clipboard";
}

void Clipboard::copyToClipboard(const QList<Describe>& describes)
{
    // Each kind's records in list order, all formats in one publication.
    QList<Kind> kinds;
    QHash<int, std::vector<Node>> byKind;
    for (const Describe& d : describes) {
        Node node = nodeOf(d);
        if (node.record.isEmpty())
            continue;
        if (!byKind.contains(int(d.typeDescribe())))
            kinds.append(d.typeDescribe());
        byKind[int(d.typeDescribe())].push_back(std::move(node));
    }
    if (kinds.isEmpty() || !OpenClipboard(nullptr))
        return;
    if (EmptyClipboard()) {
        for (Kind kind : kinds) {
            const QByteArray bytes = clipboard::packTree(std::int32_t(kind), byKind.value(int(kind)));
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(bytes.size()));
            if (void* to = block ? GlobalLock(block) : nullptr) {
                std::memcpy(to, bytes.constData(), std::size_t(bytes.size()));
                GlobalUnlock(block);
                if (!SetClipboardData(formatOf(kind), block))
                    GlobalFree(block);
            }
        }
    }
    CloseClipboard();
}

void Clipboard::storeToFile(const QList<Describe>& describes)
{
    if (describes.isEmpty())
        return;
    const Kind kind = describes.first().typeDescribe();
    std::vector<Node> records;
    records.reserve(std::size_t(describes.size()));
    for (const Describe& d : describes) {
        if (d.typeDescribe() != kind) {
            qWarning().noquote() << "Clipboard: a transfer file holds one kind; a record of another kind is left out";
            continue;
        }
        Node node = nodeOf(d);
        if (!node.record.isEmpty())
            records.push_back(std::move(node));
    }
    if (records.empty())
        return;
    saveRecords(kind, records);
}

int Clipboard::countAvailableDescribe()
{
    int count = 0;
    for (Kind kind : {Kind::Algorithm, Kind::Archive, Kind::Complex, Kind::Device, Kind::Input, Kind::Module,
                      Kind::Parameter, Kind::Station}) {
        std::vector<QByteArray> records;
        if (unpack(fromClipboard(kind), std::int32_t(kind), &records))
            count += int(records.size());
    }
    return count;
}

void Clipboard::storeToFile(const Describe& describe)
{
    Node node = nodeOf(describe);
    if (node.record.isEmpty())
        return;
    std::vector<Node> nodes;
    nodes.push_back(std::move(node));
    saveRecords(describe.typeDescribe(), nodes);
}


bool Clipboard::isDescribeComplexAvailable() { return available(Kind::Complex); }
bool Clipboard::isDescribeModuleAvailable() { return available(Kind::Module); }
bool Clipboard::isDescribeInputAvailable() { return available(Kind::Input); }
bool Clipboard::isDescribeParameterAvailable() { return available(Kind::Parameter); }
bool Clipboard::isDescribeArchiveAvailable() { return available(Kind::Archive); }
bool Clipboard::isDescribeStationAvailable() { return available(Kind::Station); }
bool Clipboard::isDescribeAlgorithmAvailable() { return available(Kind::Algorithm); }
bool Clipboard::isDescribeDeviceAvailable() { return available(Kind::Device); }

QList<DescribeDeviceDummy> Clipboard::putListDeviceFromClipboard()
{
    return copiesOf<DescribeDeviceDummy, CDescribeOfIUDevice>(fromClipboard(Kind::Device), Kind::Device);
}
QList<DescribeAlgorithmDummy> Clipboard::putListAlgorithmFromClipboard()
{
    return copiesOf<DescribeAlgorithmDummy, CDescribeOfAlgorithm>(fromClipboard(Kind::Algorithm), Kind::Algorithm);
}
QList<DescribeArchiveDummy> Clipboard::putListArchiveFromClipboard()
{
    return copiesOf<DescribeArchiveDummy, CDescribeOfArchive>(fromClipboard(Kind::Archive), Kind::Archive);
}
QList<DescribeComplexDummy> Clipboard::putListComplexFromClipboard()
{
    return copiesOf<DescribeComplexDummy, CDescribeOfComplex>(fromClipboard(Kind::Complex), Kind::Complex);
}
QList<DescribeInputDummy> Clipboard::putListInputFromClipboard()
{
    return copiesOf<DescribeInputDummy, CDescribeOfInput>(fromClipboard(Kind::Input), Kind::Input);
}
QList<DescribeModuleDummy> Clipboard::putListModuleFromClipboard()
{
    return copiesOf<DescribeModuleDummy, CDescribeOfModul>(fromClipboard(Kind::Module), Kind::Module);
}
QList<DescribeParameterDummy> Clipboard::putListParameterFromClipboard()
{
    return copiesOf<DescribeParameterDummy, CDescribeOfParameter>(fromClipboard(Kind::Parameter), Kind::Parameter);
}
QList<DescribeStationDummy> Clipboard::putListStationFromClipboard()
{
    return copiesOf<DescribeStationDummy, CDescribeOfStation>(fromClipboard(Kind::Station), Kind::Station);
}

bool Clipboard::putFromClipboardInsertToListArchive() { return insertArchives(fromClipboard(Kind::Archive)); }
bool Clipboard::putFromClipboardInsertToListAlgorithm() { return insertAlgorithms(fromClipboard(Kind::Algorithm)); }
bool Clipboard::putFromClipboardInsertToListStation() { return insertStations(fromClipboard(Kind::Station)); }
bool Clipboard::putFromClipboardInsertToListDevice() { return insertDevices(fromClipboard(Kind::Device), false); }
bool Clipboard::putFromClipboardInsertToListIoDriver() { return insertDevices(fromClipboard(Kind::Device), true); }
bool Clipboard::putFromClipboardInsertToListComplex(const GID_Device& ioDriver)
{
    return insertComplexes(fromClipboard(Kind::Complex), ioDriver);
}
bool Clipboard::putFromClipboardInsertToListModule(const DescribeComplex& complex)
{
    return insertModules(fromClipboard(Kind::Module), complex);
}
bool Clipboard::putFromClipboardInsertToListInput(const DescribeModule& module)
{
    return insertInputs(fromClipboard(Kind::Input), module);
}
bool Clipboard::putFromClipboardInsertToListParameter(const GID_Folder& folder)
{
    return insertParameters(fromClipboard(Kind::Parameter), folder);
}

bool Clipboard::putFromFileInsertToListArchive() { return insertArchives(fromFile(Kind::Archive)); }
bool Clipboard::putFromFileInsertToListAlgorithm() { return insertAlgorithms(fromFile(Kind::Algorithm)); }
bool Clipboard::putFromFileInsertToListStation() { return insertStations(fromFile(Kind::Station)); }
bool Clipboard::putFromFileInsertToListDevice() { return insertDevices(fromFile(Kind::Device), false); }
bool Clipboard::putFromFileInsertToListIoDriver() { return insertDevices(fromFile(Kind::Device), true); }
bool Clipboard::putFromFileInsertToListComplex(const GID_Device& ioDriver)
{
    return insertComplexes(fromFile(Kind::Complex), ioDriver);
}
bool Clipboard::putFromFileInsertToListModule(const DescribeComplex& complex)
{
    return insertModules(fromFile(Kind::Module), complex);
}
bool Clipboard::putFromFileInsertToListInput(const DescribeModule& module)
{
    return insertInputs(fromFile(Kind::Input), module);
}
bool Clipboard::putFromFileInsertToListParameter(const GID_Folder& folder)
{
    return insertParameters(fromFile(Kind::Parameter), folder);
}

unsigned Clipboard::describeParameterClipboardFormat() { return formatOf(Kind::Parameter); }

QByteArray Clipboard::parameterListData(const QList<Describe>& describes)
{
    std::vector<QByteArray> records;
    records.reserve(std::size_t(describes.size()));
    for (const Describe& d : describes) {
        if (d.typeDescribe() != Kind::Parameter)
            continue;
        const QByteArray record = recordBytes(d);
        if (!record.isEmpty())
            records.push_back(record);
    }
    return records.empty() ? QByteArray() : pack(std::int32_t(Kind::Parameter), records);
}

QByteArray Clipboard::parameterListData(const DescribeParameterContainer& parameters)
{
    QList<Describe> describes;
    describes.reserve(parameters.count());
    for (const DescribeParameter& p : parameters)
        describes.append(p);
    return parameterListData(describes);
}

void Clipboard::copyToClipboard(const DescribeParameterContainer& parameters)
{
    const QByteArray bytes = parameterListData(parameters);
    if (bytes.isEmpty())
        return;
    if (!putOnClipboard(describeParameterClipboardFormat(), bytes))
        qWarning().noquote() << "Clipboard: the parameter list could not be put on the clipboard";
}

void Clipboard::storeToFile(const DescribeParameterContainer& parameters)
{
    QList<Describe> describes;
    describes.reserve(parameters.count());
    for (const DescribeParameter& p : parameters)
        describes.append(p);
    storeToFile(describes);
}

int Clipboard::putListParameterFromData(const QByteArray& data, DescribeParameterContainer& parameters)
{
    parameters.clear();
    std::vector<std::uint32_t> identifiers;
    QString why;
    if (!clipboard::parameterIdentifiers(data, &identifiers, &why)) {
        if (!data.isEmpty())
            qWarning().noquote() << "Clipboard: parameter list refused:" << why;
        return -1;
    }
    parameters.reserve(int(identifiers.size()));
    for (std::uint32_t word : identifiers) {
        const GID_Par gid(word);
        const DescribeParameter found = DescribeParameter::find(gid);
        if (found.isNull()) {
            // A list from another project, or a parameter deleted since it was copied.
            qWarning().noquote() << "Clipboard: the project has no parameter" << gid.toString() << "- left out";
            continue;
        }
        parameters.append(found);
    }
    return int(identifiers.size());
}

int Clipboard::putListParameterFromClipboard(DescribeParameterContainer& parameters)
{
    return putListParameterFromData(fromClipboard(Kind::Parameter), parameters);
}

int Clipboard::putListParameterFromMimeData(const QMimeData* mime, DescribeParameterContainer& parameters)
{
    parameters.clear();
    if (!mime || !mime->hasFormat(describeParameterMimeType()))
        return -1;
    const QByteArray carried = mime->data(describeParameterMimeType());
    return carried.isEmpty() ? putListParameterFromClipboard(parameters) : putListParameterFromData(carried, parameters);
}

QList<DescribeDeviceDummy> Clipboard::restoreListDeviceFromFile(const QString& path)
{
    return copiesOf<DescribeDeviceDummy, CDescribeOfIUDevice>(readFile(path), Kind::Device);
}
