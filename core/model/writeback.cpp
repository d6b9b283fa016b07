// Writing records back: the thread's list components and Describe::update.
#include "core/model/describe.h"
#include "core/model/dataserverlink_p.h"
#include "core/model/writeback_p.h"

#include "core/types/corelog.h"
#include "core/types/fileutils.h"
#include "core/types/stringconvert.h"
#include "dataserver/store/ulvolistofitems.h"
#include "platform/ui/messagebox.h"
#include "runtime/records/describe.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>

namespace model {

namespace detail {

WriteBackLists& WriteBackLists::ofThisThread()
{
    // Each thread has its own object, so the lists and tables need no lock. It is destroyed when
    // the thread ends, and its destructor then releases the components.
    thread_local WriteBackLists lists;
    return lists;
}

WriteBackLists::~WriteBackLists() { releaseAll(); }

void WriteBackLists::releaseAll()
{
    // The components are counted references held by raw pointers, so they must be released before
    // the views that hold them are dropped. A Selection obtained earlier is no longer valid
    // afterwards.
    for (auto& view : views_)
        view->list->Release();
    views_.clear();
}

// Finds the open view of a list or opens one, and returns null when the list cannot be opened. The
// pointer stays valid while views_ grows, since the views are allocated separately; it ends with
// eviction or releaseAll().
WriteBackLists::View* WriteBackLists::viewOf(const CGID_List& owner)
{
    for (auto& view : views_) {
        if (view->id == owner) {
            // The counter serves as a clock for the order of use; the view with the lowest value
            // is the one used longest ago.
            view->used = ++clock_;
            return view.get();
        }
    }
    IUlvoListOfItems* list = createList();
    if (!list)
        return nullptr;
    // The type keeps this value if any step of opening fails, so the single test below covers
    // Create, SetList, Open and a list that reports no type.
    int itemType = kUlvoNoItemType;
    if (list->Create() == 0 && list->SetList(owner) == 0 && list->Open() == 0)
        list->GetItemType(&itemType);
    if (itemType == kUlvoNoItemType) {
        // No such list (or no data server): nothing to keep.
        list->Release();
        return nullptr;
    }
    // Room is made after the new list has opened, so a failed opening costs no kept view. With 16
    // views held, the 17th list pushes out the least recently used one.
    if (views_.size() >= kMaxLists) {
        auto oldest = std::min_element(views_.begin(), views_.end(),
                                       [](const auto& a, const auto& b) { return a->used < b->used; });
        (*oldest)->list->Release();
        views_.erase(oldest);
    }
    auto view = std::make_unique<View>();
    view->id = owner;
    view->list = list;
    view->itemType = itemType;
    view->used = ++clock_;
    views_.push_back(std::move(view));
    return views_.back().get();
}

CDescribe* WriteBackLists::moveTo(View& view, int index, DWORD idRecord)
{
    CDescribe* record = nullptr;
    // A remembered index is a hint: after items move, another record may stand there. The
    // identifier is compared so that the wrong record is not taken for the wanted one.
    if (view.list->MoveTo(index, &record) != 0 || !record || record->idRecord != idRecord)
        return nullptr;
    return record;
}

// Reads just the items past those already entered: with known at 10 and a count of 13 it visits
// 10, 11 and 12. Changes below known are not noticed here; select() handles them through the key
// lookup.
void WriteBackLists::learn(View& view)
{
    int count = 0;
    view.list->GetCount(&count);
    for (int i = view.known; i < count; ++i) {
        CDescribe* record = nullptr;
        if (view.list->GetAt(i, &record) == 0 && record)
            view.indexOf[record->idRecord] = i;
    }
    // The maximum keeps known from falling back when the list has become shorter.
    view.known = std::max(view.known, count);
}

// Tries the cheapest way first: the remembered index, then newly added items, then the key lookup.
// A result with a list but no record means that the list exists without that identifier, which
// update() reports differently from a missing list.
WriteBackLists::Selection WriteBackLists::select(const CGID_List& owner, DWORD idRecord)
{
    Selection out;
    View* view = viewOf(owner);
    if (!view)
        return out;
    out.list = view->list;
    out.itemType = view->itemType;

    const auto known = [&]() -> CDescribe* {
        const auto it = view->indexOf.find(idRecord);
        return it == view->indexOf.end() ? nullptr : moveTo(*view, it->second, idRecord);
    };
    if ((out.record = known()))
        return out;
    // Items added since the last look.
    learn(*view);
    if ((out.record = known()))
        return out;
    // The data server's own lookup by key, for a view whose items moved.
    CDescribe* record = nullptr;
    if (view->list->SelectByKey(idRecord, &record) == 0 && record && record->idRecord == idRecord) {
        // The position found by key is entered in the table, so the next write of this record
        // takes the first way again.
        int index = -1;
        view->list->GetCurrentIndex(&index);
        if (index >= 0)
            view->indexOf[idRecord] = index;
        out.record = record;
    }
    return out;
}

} // namespace detail

// Affects just the calling thread; its next write-back opens the lists it needs again.
void releaseWriteBackLists() { detail::WriteBackLists::ofThisThread().releaseAll(); }

} // namespace model

namespace {

// A box only where someone can answer it: the GUI thread of an interactive program, and not on a
// thread that must never wait.
bool mayShowBox()
{
    // The cast gives null in a console program, whose application object is a plain
    // QCoreApplication.
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app && app->thread() == QThread::currentThread() && win::threadMayBlock();
}

// Returns false in every case, so a caller can store the reason and leave in one statement; the
// reason pointer may be null.
bool fail(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
    return false;
}

} // namespace

bool Describe::update(QString* reason) const
{
    constexpr const char* kFunction = "Describe::update";
    ULVO_CHECK_DESCRIBE(describe_, "Describe is null", kFunction);
    if (!describe_)
        return fail(reason, QStringLiteral("Describe is null"));

    const QString kind = typeDescribeString();
    if (describe_->idRecord == kNoIdRecord) {
        ulvoCritical(kFunction) << "Describe" << qUtf8Printable(kind) << "id record is empty";
        return fail(reason, QStringLiteral("Describe %1 id record is empty").arg(kind));
    }
    const GID_List owner(describe_->gidListOwner);
    if (owner.isEmpty()) {
        ulvoCritical(kFunction) << "Describe" << qUtf8Printable(kind) << "gid list owner is empty";
        return fail(reason, QStringLiteral("Describe %1 gid list owner is empty").arg(kind));
    }

    // Besides finding the record, this makes it the current item of the component, and the write
    // below relies on that.
    const auto found = model::detail::WriteBackLists::ofThisThread().select(owner.toCGID_List(), describe_->idRecord);
    if (!found.list) {
        ulvoCritical(kFunction) << "List" << qUtf8Printable(owner.toString()) << "is not created";
        return fail(reason, QStringLiteral("List %1 is not created").arg(owner.toString()));
    }
    if (!found.record) {
        const QString text =
            QStringLiteral("Update describe %1. DescribeListCore is empty, list gid: %2").arg(kind, owner.toString());
        ulvoCritical(kFunction) << qUtf8Printable(text);
        return fail(reason, text);
    }
    if (found.itemType != static_cast<int>(describe_->typeDescribe)) {
        const QString text = QStringLiteral("Describe list of '%1' can't update alien describe '%2'")
                                 .arg(typeDescribeString(static_cast<TypeDescribe>(found.itemType)), kind);
        ulvoCritical(kFunction) << qUtf8Printable(text);
        return fail(reason, text);
    }
    if (found.record != describe_) {
        // A stand-alone copy that still names the data server's record: writing the data
        // server's own record back would report its edits as written when they were not.
        const QString text = QStringLiteral("Update describe %1. The record %2 of list %3 is not this describe: "
                                            "a copy is not written back, its changes were not saved")
                                 .arg(kind)
                                 .arg(describe_->idRecord)
                                 .arg(owner.toString());
        ulvoCritical(kFunction) << qUtf8Printable(text);
        return fail(reason, text);
    }

    // The call takes no record and acts on the component's current item, so nothing may move the
    // component between select() and this line.
    if (found.list->Uodate() != 0) {
        const QString why = TextCodecWindows1251::instance()->toUnicode(found.list->GetLastError().GetString(), -1);
        const QString text =
            QStringLiteral("Can't update describe of %1.\n%2").arg(kind, QStringLiteral("Reason: %1").arg(why));
        // The log entry comes before the box, so the failure is recorded on threads where no box
        // may appear.
        ulvoCritical(kFunction) << qUtf8Printable(text);
        if (mayShowBox())
            criticalMessage(text);
        // The caller gets the data server's reason alone, while the log and the box carry the
        // whole sentence with the record's kind.
        return fail(reason, why);
    }
    return true;
}
