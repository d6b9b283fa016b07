#include "runtime/aids/changeset.h"

#include "runtime/aids/listclients.h"
#include "dataserver/store/ulvolistofitems.h"
#include "runtime/records/describe.h"
#include "tracing/tracer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

// The journal file (little-endian):
//
//   OFFSET SIZE DESCRIPTION
//   0      8    magic "ULVOCSJ1"
//   8      ...  entries, each: u32 body length, u32 CRC-32 of the body, the body
//
// An entry's body starts with its kind byte:
//   1 head     path of the workbook (u32 length + bytes), path of the staged workbook
//   2 intent   u32 sequence, owner list (8 bytes), u32 record kind, name (u32 length + bytes),
//              u32 count + that many identifiers of records of that name already in the list
//   3 answer   u32 sequence, u32 record identifier the data server gave
//   4 image    owner list (8 bytes), u32 record identifier, u32 record kind, u32 size, the bytes
//   5 commit   nothing more
//
// Reading stops at the first entry that is short, too long or whose CRC differs: its write was
// cut by the crash, so what it announced never started.

namespace {

constexpr char kMagic[8] = {'U', 'L', 'V', 'O', 'C', 'S', 'J', '1'};
constexpr std::uint32_t kMaxEntry = 1u << 20;

enum Kind : std::uint8_t { KindHead = 1, KindIntent = 2, KindAnswer = 3, KindImage = 4, KindCommit = 5 };

std::uint32_t crc32(const std::string& bytes)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void putU32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putText(std::string& out, const std::string& text)
{
    putU32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}
std::uint32_t deviceWord(const CGID_Device& device)
{
    return std::uint32_t(device.IdDevice()) | std::uint32_t(device.IdUser()) << 16;
}

void putList(std::string& out, const CGID_List& list)
{
    putU32(out, deviceWord(list.GIdDevice()));
    putU32(out, list.LIdList());
}

// Reads the fields of a body; any read past its end marks the reader bad.
struct Reader {
    const std::string& body;
    std::size_t at = 0;
    bool bad = false;
    std::uint32_t u32()
    {
        if (body.size() - at < 4 || at > body.size()) {
            bad = true;
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(static_cast<unsigned char>(body[at + i])) << (8 * i);
        at += 4;
        return v;
    }
    std::string bytes(std::uint32_t n)
    {
        if (body.size() - at < n) {
            bad = true;
            return {};
        }
        std::string s = body.substr(at, n);
        at += n;
        return s;
    }
    std::string text() { return bytes(u32()); }
    CGID_List list()
    {
        const std::uint32_t device = u32();
        const std::uint32_t number = u32();
        return CGID_List(device, number);
    }
};

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The name of a record of the kinds that a batch appends; empty for other kinds.
std::string recordName(const CDescribe* r)
{
    auto field = [](const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); };
    switch (static_cast<int>(r->typeDescribe)) {
    case IDI_EDescribeOfIUDevice: {
        auto* d = static_cast<const CDescribeOfIUDevice*>(r);
        return field(d->name, sizeof d->name);
    }
    case IDI_EDescribeOfComplex: {
        auto* d = static_cast<const CDescribeOfComplex*>(r);
        return field(d->name, sizeof d->name);
    }
    case IDI_EDescribeOfModul: {
        auto* d = static_cast<const CDescribeOfModul*>(r);
        return field(d->name, sizeof d->name);
    }
    case IDI_EDescribeOfInput: {
        auto* d = static_cast<const CDescribeOfInput*>(r);
        return field(d->name, sizeof d->name);
    }
    case IDI_EDescribeOfParameter: {
        auto* d = static_cast<const CDescribeOfParameter*>(r);
        return field(d->name, sizeof d->name);
    }
    case IDI_EDescribeOfFolder: {
        auto* d = static_cast<const CDescribeOfFolder*>(r);
        return field(d->name, sizeof d->name);
    }
    case IDI_EDescribeOfArchive: {
        auto* d = static_cast<const CDescribeOfArchive*>(r);
        return field(d->name, sizeof d->name);
    }
    default:
        return {};
    }
}

// A list component of this thread opened on `list`, released with the object.
struct OpenList {
    CListItems items{0};
    IUlvoListOfItems* ptr = nullptr;
    explicit OpenList(const CGID_List& list)
    {
        if (items.Create(list, nullptr, 0) == 0)
            ptr = items.m_pList;
    }
};

// The identifiers of the list's records of each kind and name, from one walk of the list. A
// batch appends thousands of records to one list: asking the list for the records of a name at
// each append would walk it each time.
struct NameIndex {
    int count = -1; // the list's count when the index was true; -1: never built
    std::map<std::pair<std::uint32_t, std::string>, std::vector<std::uint32_t>> ids;
};

void buildIndex(IUlvoListOfItems* list, int count, NameIndex& index)
{
    index.ids.clear();
    index.count = count;
    for (int i = 0; i < count; ++i) {
        CDescribe* r = nullptr;
        if (list->GetAt(i, &r) == 1 || !r)
            continue;
        index.ids[{static_cast<std::uint32_t>(r->typeDescribe), recordName(r)}].push_back(r->idRecord);
    }
}

// The identifiers of the list's records of that kind and name.
std::vector<std::uint32_t> recordsNamed(IUlvoListOfItems* list, std::uint32_t kind, const std::string& name)
{
    std::vector<std::uint32_t> ids;
    int count = 0;
    if (!list || list->GetCount(&count) == 1)
        return ids;
    for (int i = 0; i < count; ++i) {
        CDescribe* r = nullptr;
        if (list->GetAt(i, &r) == 1 || !r)
            continue;
        if (static_cast<std::uint32_t>(r->typeDescribe) == kind && recordName(r) == name)
            ids.push_back(r->idRecord);
    }
    return ids;
}

struct Intent {
    std::uint32_t sequence = 0;
    CGID_List list;
    std::uint32_t kind = 0;
    std::string name;
    std::vector<std::uint32_t> before;
    bool answered = false;
    std::uint32_t id = 0xFFFFFFFFu;
};

struct Image {
    CGID_List list;
    std::uint32_t id = 0;
    std::uint32_t kind = 0;
    std::string bytes;
};

// One undo step, in journal order.
struct Step {
    bool isIntent = false;
    std::size_t index = 0; // into intents or images
};

struct Journal {
    bool present = false;
    bool valid = false;
    std::string workbook;
    std::string staged;
    std::vector<Intent> intents;
    std::vector<Image> images;
    std::vector<Step> steps;
    bool committed = false;
};

Journal readJournal(const std::string& path)
{
    Journal j;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return j;
    j.present = true;
    std::string all;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        all.append(buffer, n);
    std::fclose(f);
    if (all.size() < sizeof kMagic || std::memcmp(all.data(), kMagic, sizeof kMagic) != 0)
        return j; // a head never written whole: nothing was begun
    std::size_t at = sizeof kMagic;
    bool head = false;
    while (all.size() - at >= 8) {
        std::string prefix = all.substr(at, 8);
        Reader p{prefix};
        const std::uint32_t length = p.u32();
        const std::uint32_t crc = p.u32();
        if (length == 0 || length > kMaxEntry || all.size() - at - 8 < length)
            break;
        const std::string body = all.substr(at + 8, length);
        if (crc32(body) != crc)
            break;
        at += 8 + length;
        Reader r{body, 1};
        const auto kind = static_cast<std::uint8_t>(body[0]);
        if (!head && kind != KindHead)
            break;
        switch (kind) {
        case KindHead:
            j.workbook = r.text();
            j.staged = r.text();
            head = !r.bad;
            break;
        case KindIntent: {
            Intent in;
            in.sequence = r.u32();
            in.list = r.list();
            in.kind = r.u32();
            in.name = r.text();
            const std::uint32_t count = r.u32();
            for (std::uint32_t i = 0; i < count && !r.bad; ++i)
                in.before.push_back(r.u32());
            if (!r.bad) {
                j.steps.push_back({true, j.intents.size()});
                j.intents.push_back(std::move(in));
            }
            break;
        }
        case KindAnswer: {
            const std::uint32_t sequence = r.u32();
            const std::uint32_t id = r.u32();
            for (Intent& in : j.intents)
                if (in.sequence == sequence && !r.bad) {
                    in.answered = true;
                    in.id = id;
                }
            break;
        }
        case KindImage: {
            Image im;
            im.list = r.list();
            im.id = r.u32();
            im.kind = r.u32();
            im.bytes = r.bytes(r.u32());
            if (!r.bad) {
                j.steps.push_back({false, j.images.size()});
                j.images.push_back(std::move(im));
            }
            break;
        }
        case KindCommit:
            j.committed = true;
            break;
        default:
            break;
        }
        if (r.bad)
            break;
    }
    j.valid = head;
    return j;
}

bool sameList(const CGID_List& a, const CGID_List& b)
{
    return deviceWord(a.GIdDevice()) == deviceWord(b.GIdDevice()) && a.LIdList() == b.LIdList();
}

bool hasImage(const Journal& j, const CGID_List& list, std::uint32_t id)
{
    for (const Image& im : j.images)
        if (im.id == id && sameList(im.list, list))
            return true;
    return false;
}

bool removeRecord(IUlvoListOfItems* list, std::uint32_t id)
{
    CDescribe* current = nullptr;
    if (list->SelectByKey(id, &current) == 1 || !current)
        return true; // already gone
    return list->Delete() != 1;
}

// Undoes the journal's steps, newest first. False (with the reason) on the first refusal.
bool undo(const Journal& j, std::string* reason)
{
    for (auto step = j.steps.rbegin(); step != j.steps.rend(); ++step) {
        if (step->isIntent) {
            const Intent& in = j.intents[step->index];
            OpenList list(in.list);
            if (!list.ptr) {
                // The owner list went with its owner (a module's inputs with the module): nothing
                // of it is left to remove.
                continue;
            }
            std::vector<std::uint32_t> victims;
            if (in.answered) {
                if (in.id != 0xFFFFFFFFu)
                    victims.push_back(in.id);
            } else {
                // Cut between the append and its answer: the record of that name that was not
                // there before is the one appended. A record whose old image the batch holds was
                // there before it (the batch may have renamed it to this name), so it stays.
                for (std::uint32_t id : recordsNamed(list.ptr, in.kind, in.name))
                    if (std::find(in.before.begin(), in.before.end(), id) == in.before.end()
                        && !hasImage(j, in.list, id))
                        victims.push_back(id);
            }
            for (std::uint32_t id : victims)
                if (!removeRecord(list.ptr, id)) {
                    if (reason)
                        *reason = "the data server refused to delete record " + std::to_string(id);
                    return false;
                }
        } else {
            const Image& im = j.images[step->index];
            OpenList list(im.list);
            CDescribe* current = nullptr;
            if (!list.ptr || list.ptr->SelectByKey(im.id, &current) == 1 || !current)
                continue; // the record is gone: nothing to give back
            const unsigned size = CDescribe::SizeOf(EInterface(im.kind));
            if (static_cast<std::uint32_t>(current->typeDescribe) != im.kind || size != im.bytes.size()
                || size < sizeof(CDescribe)) {
                if (reason)
                    *reason = "record " + std::to_string(im.id) + " is of another kind than its old image";
                return false;
            }
            // The store's own words of the header stay the store's; the state and the body return.
            current->status = reinterpret_cast<const CDescribe*>(im.bytes.data())->status;
            std::memcpy(reinterpret_cast<char*>(current) + sizeof(CDescribe), im.bytes.data() + sizeof(CDescribe),
                        size - sizeof(CDescribe));
            if (list.ptr->Uodate() == 1) {
                if (reason)
                    *reason = "the data server refused to restore record " + std::to_string(im.id);
                return false;
            }
        }
    }
    return true;
}

// Finishes or undoes a journal read from `path`; removes it when done.
CConfigChangeSet::Recovery settle(const std::string& path, const Journal& j, std::string* reason)
{
    using Recovery = CConfigChangeSet::Recovery;
    if (!j.valid) {
        ::unlink(path.c_str());
        return Recovery::RolledBack;
    }
    if (j.committed) {
        if (!j.staged.empty() && fileExists(j.staged)) {
            if (::rename(j.staged.c_str(), j.workbook.c_str()) != 0) {
                if (reason)
                    *reason = "cannot rename " + j.staged + " to " + j.workbook + ": " + std::strerror(errno);
                return Recovery::Failed;
            }
            syncFolder(folderOf(j.workbook));
        }
        ::unlink(path.c_str());
        return Recovery::Finished;
    }
    if (!j.staged.empty())
        ::unlink(j.staged.c_str());
    if (!undo(j, reason))
        return Recovery::Failed;
    ::unlink(path.c_str());
    return Recovery::RolledBack;
}

} // namespace

struct CConfigChangeSet::Impl {
    std::string folder;
    std::string journal;
    std::string workbook;
    std::string staged;
    std::string reason;
    int fd = -1;
    bool active = false;
    std::uint32_t sequence = 0;
    int entries = 0;
    int killPoint = 0;
    std::set<std::pair<std::uint64_t, std::uint32_t>> touched; // (owner list, record)
    // Per list component appended to and its owner list.
    std::map<std::pair<IUlvoListOfItems*, std::uint64_t>, NameIndex> names;

    bool writeEntry(const std::string& body)
    {
        if (killPoint < 0 && entries + 1 == -killPoint)
            ::kill(::getpid(), SIGKILL);
        std::string entry;
        putU32(entry, static_cast<std::uint32_t>(body.size()));
        putU32(entry, crc32(body));
        entry += body;
        if (!writeAll(fd, entry)) {
            reason = std::string("cannot write the journal: ") + std::strerror(errno);
            return false;
        }
        ++entries;
        if (killPoint > 0 && entries == killPoint)
            ::kill(::getpid(), SIGKILL);
        return true;
    }

    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        active = false;
        touched.clear();
        names.clear();
    }
};

CConfigChangeSet::CConfigChangeSet() : d(std::make_unique<Impl>()) {}

CConfigChangeSet::~CConfigChangeSet()
{
    if (d->active)
        Rollback();
}

CConfigChangeSet::Recovery CConfigChangeSet::Recover(const std::string& projectFolder, std::string* reason)
{
    const std::string path = joinPath(projectFolder, kJournalName);
    // A batch that is still running in another process holds the journal's lock: leave it be.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return Recovery::Nothing;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        if (reason)
            *reason = "another batch (of this or another process) is running on " + projectFolder;
        return Recovery::Failed;
    }
    const Journal j = readJournal(path);
    const Recovery r = settle(path, j, reason);
    ::close(fd);
    if (r == Recovery::RolledBack)
        ulvo::TracerCommonPage::info("ChangeSet: an interrupted batch was rolled back in", projectFolder.c_str());
    else if (r == Recovery::Finished)
        ulvo::TracerCommonPage::info("ChangeSet: a committed batch was finished in", projectFolder.c_str());
    else if (r == Recovery::Failed)
        ulvo::TracerCommonPage::error("ChangeSet: the journal stays:", reason ? reason->c_str() : projectFolder.c_str());
    return r;
}

bool CConfigChangeSet::Begin(const std::string& projectFolder, const std::string& workbookPath)
{
    if (d->active) {
        d->reason = "a batch is already active";
        return false;
    }
    d->folder = projectFolder;
    d->journal = joinPath(projectFolder, kJournalName);
    d->workbook = workbookPath;
    d->staged = workbookPath.empty() ? std::string() : workbookPath + ".new";
    d->sequence = 0;
    d->entries = 0;
    const int fd = ::open(d->journal.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        d->reason = errno == EEXIST ? "a journal of an unfinished batch is there: recover it first"
                                    : std::string("cannot make the journal: ") + std::strerror(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        d->reason = "the journal is locked by another process";
        return false;
    }
    d->fd = fd;
    // An old staged workbook is left from a batch that never committed.
    if (!d->staged.empty())
        ::unlink(d->staged.c_str());
    std::string head;
    head.push_back(static_cast<char>(KindHead));
    putText(head, d->workbook);
    putText(head, d->staged);
    if (!writeAll(fd, std::string(kMagic, sizeof kMagic)) || !d->writeEntry(head) || ::fdatasync(fd) != 0) {
        d->reason = std::string("cannot write the journal: ") + std::strerror(errno);
        d->close();
        ::unlink(d->journal.c_str());
        return false;
    }
    syncFolder(projectFolder);
    d->active = true;
    return true;
}

bool CConfigChangeSet::IsActive() const { return d->active; }
const std::string& CConfigChangeSet::Reason() const { return d->reason; }
std::string CConfigChangeSet::StagedWorkbook() const { return d->staged; }

HRESULT CConfigChangeSet::Append(const CGID_List& owner, IUlvoListOfItems* list, CDescribe* image)
{
    if (!d->active || !list || !image) {
        d->reason = d->active ? "no list or no record" : "no active batch";
        return 1;
    }
    Intent in;
    in.sequence = ++d->sequence;
    in.kind = static_cast<std::uint32_t>(image->typeDescribe);
    in.name = recordName(image);
    // The records of that name the list holds now, from the index of the list; the index is
    // walked again when the list's count is not what this batch left it at (another client
    // added or removed records meanwhile).
    NameIndex& index = d->names[{list, (std::uint64_t(deviceWord(owner.GIdDevice())) << 32) | owner.LIdList()}];
    int count = 0;
    const bool counted = list->GetCount(&count) != 1;
    if (!counted)
        in.before = recordsNamed(list, in.kind, in.name);
    else {
        if (index.count != count)
            buildIndex(list, count, index);
        const auto found = index.ids.find({in.kind, in.name});
        if (found != index.ids.end())
            in.before = found->second;
    }
    std::string body;
    body.push_back(static_cast<char>(KindIntent));
    putU32(body, in.sequence);
    putList(body, owner);
    putU32(body, in.kind);
    putText(body, in.name);
    putU32(body, static_cast<std::uint32_t>(in.before.size()));
    for (std::uint32_t id : in.before)
        putU32(body, id);
    if (owner.IsNull()) {
        d->reason = "the owner list of a new record is not known";
        return 1;
    }
    if (!d->writeEntry(body))
        return 1;
    const HRESULT hr = list->AddNewObject(image);
    if (hr == 1) {
        index.count = -1; // what the list holds now is not known
        return hr;
    }
    if (counted && index.count == count) {
        index.ids[{in.kind, in.name}].push_back(image->idRecord);
        index.count = count + 1;
    }
    std::string answer;
    answer.push_back(static_cast<char>(KindAnswer));
    putU32(answer, in.sequence);
    putU32(answer, image->idRecord);
    // The record exists now whatever the journal says; a failed answer is repaired by the name
    // search of an undo, so the append still counts as done.
    d->writeEntry(answer);
    return hr;
}

bool CConfigChangeSet::Touch(IUlvoListOfItems* list, const CDescribe* record)
{
    if (!d->active || !list || !record) {
        d->reason = d->active ? "no record" : "no active batch";
        return false;
    }
    const CGID_List owner = record->gidListOwner;
    const auto key = std::make_pair(
        (std::uint64_t(deviceWord(owner.GIdDevice())) << 32) | owner.LIdList(), record->idRecord);
    if (d->touched.count(key))
        return true;
    const unsigned size = CDescribe::SizeOf(EInterface(record->typeDescribe));
    if (size < sizeof(CDescribe)) {
        d->reason = "a record of a kind without a layout";
        return false;
    }
    std::string body;
    body.push_back(static_cast<char>(KindImage));
    putList(body, owner);
    putU32(body, record->idRecord);
    putU32(body, static_cast<std::uint32_t>(record->typeDescribe));
    putU32(body, size);
    body.append(reinterpret_cast<const char*>(record), size);
    if (!d->writeEntry(body))
        return false;
    d->touched.insert(key);
    return true;
}

bool CConfigChangeSet::Commit()
{
    if (!d->active) {
        d->reason = "no active batch";
        return false;
    }
    if (!d->staged.empty() && !fileExists(d->staged)) {
        d->reason = "the new workbook " + d->staged + " was not written";
        Rollback();
        return false;
    }
    syncFolder(folderOf(d->staged.empty() ? d->journal : d->staged));
    std::string body;
    body.push_back(static_cast<char>(KindCommit));
    if (!d->writeEntry(body) || ::fdatasync(d->fd) != 0) {
        const std::string why = d->reason;
        Rollback();
        d->reason = why.empty() ? std::string("cannot write the commit record") : why;
        return false;
    }
    if (!d->staged.empty() && ::rename(d->staged.c_str(), d->workbook.c_str()) != 0) {
        // Committed all the same: the next Recover renames it.
        d->reason = std::string("cannot rename the new workbook: ") + std::strerror(errno);
        d->close();
        return true;
    }
    if (!d->staged.empty())
        syncFolder(folderOf(d->workbook));
    ::unlink(d->journal.c_str());
    d->close();
    return true;
}

bool CConfigChangeSet::Rollback()
{
    if (!d->active)
        return false;
    const Journal j = readJournal(d->journal);
    std::string why;
    const Recovery r = settle(d->journal, j, &why);
    d->close();
    if (r == Recovery::Failed) {
        d->reason = why;
        ulvo::TracerCommonPage::error("ChangeSet: the batch was not rolled back:", why.c_str());
        return false;
    }
    return true;
}

void CConfigChangeSet::SetKillPoint(int entry) { d->killPoint = entry; }
