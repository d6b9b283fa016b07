/*
 * Runs the page space: it holds the top-level pages, the common page, the image list, the settings
 * and the logger, and carries out requests to create, rename and destroy pages and tables. Queued
 * reports and table updates wait until deliverPending moves them into the models. Queued items and
 * requests name pages and tables by raw pointer, so the live sets are asked before such a pointer
 * is used. prepareSpace sets up the images and the common page; both shutdown and the destructor
 * drop the pages while the live sets still exist.
 */
#include "tracing/pagespace.h"

#include "tracing/check.h"
#include "tracing/diagnostic.h"
#include "tracing/notifications.h"
#include "tracing/tablemodel.h"
#include "tracing/tracetext.h"

#include "platform/ui/icons.h"
#include "platform/ui/imagelist.h"
#include "platform/win/replacefile.h"
#include "platform/win/threads.h"

#include <QImage>
#include <QFile>
#include <QTextStream>
#include <QtDebug>

namespace traceulvo {

const QString kViewerName = QString::fromUtf8("Трассировщик");

namespace {

const QString kSystem = QStringLiteral("SYSTEM");
const QChar kSeparator = QChar(u'\\');

// "Create page "%1" at 0x%2" and its kin: one arg() call, so a "%2" in a page name stays.
QString systemText(const char* pattern, const QString& name, const void* address)
{
    // The address has at least 8 hexadecimal digits, filled with zeros on the left: 0x1a2b is
    // written as 00001a2b.
    return QString::fromLatin1(pattern).arg(
        name, QStringLiteral("%1").arg(reinterpret_cast<quintptr>(address), 8, 16, QChar(u'0')));
}

bool isInSubtree(const PageModel* page, const PageModel* top)
{
    // Walks up from the page, so a page counts as inside its own subtree, and a null page is
    // inside none.
    for (const PageModel* p = page; p; p = p->parent())
        if (p == top)
            return true;
    return false;
}

void writePage(QTextStream& out, const PageModel& page)
{
    const QString quoted = QLatin1Char('"') + page.fullName(kSeparator) + QLatin1Char('"');
    if (page.messages().empty()) {
        out << "0000.00.00 00:00:00.000; " << quoted << "; <no messages>\n";
    } else {
        for (const auto& message : page.messages())
            out << message->timeText() << "; " << quoted << "; " << message->text() << '\n';
    }
    out << '\n';
    // Sorts a copy of the list: the page is const, and its children keep the order in which they
    // were added. The copy holds references, so the children stay alive through the recursion.
    PageModelContainer children;
    for (const SmartPtr<PageModel>& child : page.children())
        children.append(child.get());
    children.sort();
    for (const SmartPtr<PageModel>& child : children)
        writePage(out, *child);
}

} // namespace

PageSpace::PageSpace(const QString& keyPath, std::unique_ptr<Logger> logger, std::size_t queueLimit)
    : m_keyPath(keyPath), m_logger(logger ? std::move(logger) : std::make_unique<Logger>()),
      m_caption(kViewerName), m_messageQueue(queueLimit), m_tableQueue(queueLimit)
{
}

PageSpace::~PageSpace()
{
    // The page destructors below call back into removeLivePage, so the listener is cut off first.
    // The pages are dropped here and not by the members' own destruction, because that callback
    // needs the live set.
    m_listener = nullptr;
    dropPending();
    m_activePage.reset();
    m_pages.clear();
    m_commonPage.reset();
    if (m_imageList)
        ImageList_Destroy(m_imageList);
}

void PageSpace::prepareSpace()
{
    loadSettings();
    m_imageList = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
    if (m_imageList) {
        // Image 0, the default page image, until the viewer puts its own picture there.
        QImage blank(16, 16, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        win::imageListAdd(m_imageList, blank, CLR_NONE);
    }
    // Icon index 0 refers to the image added above. The page list, m_commonPage and m_activePage
    // each hold a reference; the active page is set without a notice.
    m_commonPage = new PageModel(*this, kCommonPageCapacity, nullptr, kCommonPageName, 0, 0);
    m_pages.append(m_commonPage.get());
    setActivePage(m_commonPage.get());
}

void PageSpace::shutdown()
{
    if (m_imageList) {
        ImageList_Destroy(m_imageList);
        m_imageList = nullptr;
    }
    m_activePage.reset();
    m_pages.clear();
    m_commonPage.reset();
    saveSettings();
    flushLogFile();
}

// ---- settings

bool PageSpace::setSetting(bool ViewerSettings::*field, bool on, unsigned bit)
{
    // An unchanged value ends here without notice or save, so an observer that sets the same value
    // again starts no loop.
    if (m_settings.*field == on)
        return false;
    m_settings.*field = on;
    notifyChangeProperty(bit);
    saveSettings();
    return true;
}

void PageSpace::setLogging(bool on) { setSetting(&ViewerSettings::logging, on, kLoggingBit); }

void PageSpace::setLoggingToFile(bool on)
{
    if (m_settings.loggingToFile == on)
        return;
    // writeSystemLine drops its text while logsToFile() is false. The closing line must therefore
    // go out before the flag changes, the opening line after it.
    if (m_settings.loggingToFile)
        writeSystemLine(GetCurrentThreadId(), QStringLiteral("Disable logging to file."));
    m_settings.loggingToFile = on;
    if (on)
        writeSystemLine(GetCurrentThreadId(), QStringLiteral("Enable logging to file."));
    notifyChangeProperty(kLoggingToFileBit);
    saveSettings();
}

void PageSpace::setShowTimeStamp(bool on)
{
    setSetting(&ViewerSettings::showTimeStamp, on, kShowTimeStampBit);
}

void PageSpace::setHideAsMinimize(bool on)
{
    setSetting(&ViewerSettings::hideAsMinimize, on, kHideAsMinimizeBit);
}

void PageSpace::setAutoScroll(bool on) { setSetting(&ViewerSettings::autoScroll, on, kAutoScrollBit); }

void PageSpace::setVisible(bool on)
{
    if (m_visible == on)
        return;
    m_visible = on;
    notifyChangeProperty(kVisibleBit);
    saveSettings();
}

void PageSpace::loadSettings()
{
    bool complete = false;
    const ViewerSettings read = readSettings(m_keyPath, m_settingsRead ? m_settings : m_defaults, &complete);
    m_settingsRead = true;
    const ViewerSettings before = m_settings;
    // Each change is announced at once, but the settings are saved once, after the last: saved
    // after each, a half-applied reading would write the values not yet applied back over what
    // the key holds, and the next setter would write them again.
    m_applyingRead = true;
    setLogging(read.logging);
    setLoggingToFile(read.loggingToFile);
    setShowTimeStamp(read.showTimeStamp);
    setAutoScroll(read.autoScroll);
    setHideAsMinimize(read.hideAsMinimize);
    m_applyingRead = false;
    // A complete reading that changed nothing leaves the key unwritten.
    if (!complete || !(m_settings == before))
        saveSettings();
}

void PageSpace::saveSettings()
{
    if (!m_applyingRead)
        writeSettings(m_keyPath, m_settings);
}

void PageSpace::notifyChangeProperty(unsigned bits)
{
    NotifySpaceChangeProperty change(bits);
    Notify(nullptr, &change);
    // The active page may change while its observers hear about it: hold it.
    if (SmartPtr<PageModel> page = m_activePage) {
        page->Notify(nullptr, &change);
        if (SmartPtr<TableModel> table = page->table())
            table->Notify(nullptr, &change);
    }
}

// ---- pages and tables

PageModel* PageSpace::pageBySerial(quint64 serial) const
{
    for (PageModel* page : m_livePages)
        if (page->serial() == serial)
            return page;
    return nullptr;
}

void PageSpace::setActivePage(PageModel* page) { m_activePage = page; }

void PageSpace::activatePage(PageModel* page)
{
    if (page && !isLivePage(page))
        return;
    if (page == m_activePage.get())
        return;
    // From A to B: observers hear the deactivation while A is still active, then no page is
    // active, then they hear the activation with B already set. `old` keeps A alive after
    // m_activePage lets go. A null page stops after the first half.
    if (SmartPtr<PageModel> old = m_activePage) {
        NotifyPageDeactivate deactivate(old.get());
        Notify(nullptr, &deactivate);
        setActivePage(nullptr);
    }
    if (page) {
        setActivePage(page);
        NotifyPageActivate activate(page);
        Notify(nullptr, &activate);
    }
}

PageModel* PageSpace::createPage(const CreateRequest& request)
{
    if (request.parent && !isLivePage(request.parent))
        return nullptr;
    int iconIndex = 0;
    // Index -1 appends the icon. A failed call returns -1 too, which max turns into 0, the default
    // image.
    if (request.icon && m_imageList)
        iconIndex = std::max(ImageList_ReplaceIcon(m_imageList, -1, request.icon), 0);
    // This reference holds the new page until the tree has its own. The parent goes into the
    // constructor because appendChild checks for it.
    SmartPtr<PageModel> page = new PageModel(*this, request.capacity, request.parent, request.name,
                                             iconIndex, request.threadId);
    if (request.parent)
        request.parent->appendChild(page.get());
    else
        m_pages.append(page.get());
    {
        CmdPageCreate created(page.get());
        Notify(nullptr, &created);
    }
    writeSystemLine(page->threadId(),
                    systemText("Create page \"%1\" at 0x%2", page->fullName(kSeparator), page.get()));
    // The tree holds the page from here on.
    return page.get();
}

void PageSpace::destroyPage(PageModel* page)
{
    if (!isLivePage(page))
        return;
    // Keeps the page alive to the end of the function: it is still used after the notices, and
    // leaving its list may drop the last other reference.
    SmartPtr<PageModel> hold = page;
    writeSystemLine(page->threadId(),
                    systemText("Destroy page \"%1\" at 0x%2", page->fullName(kSeparator), page));
    // The active page must not keep a page alive that has left the tree: pages end only inside
    // the requests of the tracing API.
    if (isInSubtree(m_activePage.get(), page))
        activatePage(nullptr);
    {
        // Sent while the page still hangs in the tree, so observers can read its parent and full
        // name.
        CmdPageDestroy destroyed(page);
        Notify(nullptr, &destroyed);
    }
    if (PageModel* parent = page->parent())
        parent->removeChild(page);
    else
        m_pages.remove(page);
}

TableModel* PageSpace::createTable(const CreateRequest& request)
{
    PageModel* page = request.parent;
    if (!isLivePage(page))
        return nullptr;
    TableModel* table = page->createTable();
    if (!table)
        return nullptr;
    writeSystemLine(page->threadId(),
                    systemText("Create table \"%1\" at 0x%2", page->fullName(kSeparator), table));
    return table;
}

void PageSpace::destroyTable(TableModel* table)
{
    if (!isLiveTable(table))
        return;
    PageModel* owner = table->owner();
    // A table that others hold after its page went is still live but has no owner; there is
    // nothing to detach it from, so this is just logged.
    if (!owner) {
        writeSystemLine(GetCurrentThreadId(), QStringLiteral("Destroy table without owner"));
        return;
    }
    writeSystemLine(owner->threadId(),
                    systemText("Destroy table \"%1\" at 0x%2", owner->fullName(kSeparator), table));
    owner->destroyTable();
}

void PageSpace::renamePage(PageModel* page, const QString& name)
{
    if (!isLivePage(page))
        return;
    // Taken before the rename, since fullName afterwards gives the new name. Renaming to the same
    // name sends no notice but still writes a line.
    const QString oldName = page->fullName(kSeparator);
    page->setName(name);
    writeSystemLine(page->threadId(), QStringLiteral("Rename page \"%1\" --> \"%2\"")
                                          .arg(oldName, page->fullName(kSeparator)));
}

void PageSpace::setPageIcon(PageModel* page, HICON icon)
{
    // This function takes over the icon and destroys it on each path, even when the page is gone.
    if (!isLivePage(page)) {
        if (icon)
            DestroyIcon(icon);
        return;
    }
    if (!icon) {
        page->setIconIndex(0);
        return;
    }
    if (m_imageList) {
        const int own = page->iconIndex();
        // Index 0 is the shared default image and must not be overwritten, so a page that has it
        // gets an appended one. For example, own 0 passes -1 and may get 5; the next icon then
        // replaces image 5 in place.
        const int index = ImageList_ReplaceIcon(m_imageList, own == 0 ? -1 : own, icon);
        if (index >= 0 && index == own) {
            // The page keeps its index but shows another picture: the views draw it again.
            NotifyPageChangeProperty changed(page);
            notifySpace(changed);
        } else if (index >= 0) {
            page->setIconIndex(index);
        }
    }
    DestroyIcon(icon);
}

void PageSpace::clearAllPages()
{
    for (const SmartPtr<PageModel>& page : m_pages)
        page->clear();
    writeSystemLine(GetCurrentThreadId(), QStringLiteral("Clear all pages."));
}

// ---- queues

void PageSpace::deliverPending()
{
    MessageQueue::Batch messages;
    const std::uint64_t droppedMessages = m_messageQueue.takeAll(messages);
    for (std::unique_ptr<PendingReport>& message : messages) {
        PageModel* page = message->page();
        // The live test must come first: the pointer may be stale, and reading its serial would
        // touch freed memory. The serial then tells the intended page from a new one at the same
        // address; with serial 7 queued and 9 living there, the report is discarded.
        if (isLivePage(page) && page->serial() == message->pageSerial())
            page->addMessage(std::move(message));
    }
    messages.clear();

    TableQueue::Batch updates;
    const std::uint64_t droppedUpdates = m_tableQueue.takeAll(updates);
    for (std::unique_ptr<TransportMsgTable>& update : updates)
        applyTableUpdate(*update);
    updates.clear();

    // Comes after the deliveries, so the warning stands below the messages that got through; the
    // flush then covers its log line as well.
    reportDropped(droppedMessages, droppedUpdates);
    m_logger->flush();
}

void PageSpace::applyTableUpdate(TransportMsgTable& update)
{
    TableModel* table = update.table;
    if (!isLiveTable(table) || table->serial() != update.tableSerial)
        return;
    switch (update.kind) {
    case TransportMsgTable::ItemName:
        table->setItemName(update.item, update.text);
        break;
    case TransportMsgTable::ItemValue:
        table->setItemValue(update.item, update.text);
        break;
    case TransportMsgTable::ItemValueSuffix:
        table->setItemValueSuffix(update.item, update.text);
        break;
    case TransportMsgTable::RemoveAll:
        table->removeAllItems();
        break;
    default:
        TRACEULVO_CRITICAL("Unknown table scope");
        break;
    }
}

void PageSpace::reportDropped(std::uint64_t messages, std::uint64_t updates)
{
    if (!m_commonPage || (messages == 0 && updates == 0))
        return;
    QString text;
    if (messages)
        text = QStringLiteral("%1 trace messages were dropped: the trace queue was full.").arg(messages);
    if (updates) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QStringLiteral("%1 table updates were dropped: the table queue was full.").arg(updates);
    }
    // Added to the page directly, past the queue that was full. With counts 3 and 0 the text has
    // the first sentence alone.
    m_commonPage->addMessage(std::make_unique<MsgReport>(text, m_commonPage.get(),
                                                         displayColor(level::kWarn)));
}

void PageSpace::dropPending()
{
    m_messageQueue.clear();
    m_tableQueue.clear();
}

// ---- log file

void PageSpace::writeSystemLine(DWORD threadId, const QString& text)
{
    if (!logsToFile())
        return;
    m_logger->write(threadId, kSystem, text);
}

void PageSpace::writeLogLine(DWORD threadId, const QString& source, const QString& text)
{
    if (logsToFile())
        m_logger->append(threadId, source, text);
}

void PageSpace::flushLogFile() { m_logger->reopen(); }

void PageSpace::releaseOldestLogFiles() { m_logger->releaseOldestFiles(); }

bool PageSpace::storeToFile(const QString& path) const
{
    QByteArray bytes;
    {
        // The inner scope ends the stream, which flushes its buffer into `bytes`; read earlier,
        // the array could lack the tail.
        QTextStream out(&bytes, QIODevice::WriteOnly);
        PageModelContainer pages;
        for (const SmartPtr<PageModel>& page : m_pages)
            pages.append(page.get());
        pages.sort();
        for (const SmartPtr<PageModel>& page : pages)
            writePage(out, *page);
    }
    if (!win::replaceFile(QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), bytes.size()))) {
        TRACEULVO_DEBUG("Can't write file %s", qUtf8Printable(path));
        return false;
    }
    return true;
}

// ---- ModelHost

void PageSpace::addLivePage(PageModel* page) { m_livePages.insert(page); }

void PageSpace::removeLivePage(PageModel* page)
{
    // Called from the page's destructor. The page leaves the set before the listener hears of it,
    // and the listener must not take a reference to a page that is already ending.
    m_livePages.remove(page);
    if (m_listener)
        m_listener->pageGone(page);
}

void PageSpace::addLiveTable(TableModel* table) { m_liveTables.insert(table); }

void PageSpace::removeLiveTable(TableModel* table)
{
    m_liveTables.remove(table);
    if (m_listener)
        m_listener->tableGone(table);
}

void PageSpace::notifySpace(mvc::MvcCommand& command) { Notify(nullptr, &command); }

} // namespace traceulvo
