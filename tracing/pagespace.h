#pragma once
// The root model of the trace viewer: every trace page, the active page, the image list of page
// icons, the viewer's caption, the settings with the "visible" flag, the log writer, and the two
// queues through which messages and table updates travel from the calling threads to the trace
// thread.
//
// The trace thread makes one page space at its start and deletes it at its end. Everything here
// runs on the trace thread, except the two queues, which any thread fills under their own locks.
// Settings changes are announced to the observers with NotifySpaceChangeProperty.
#include "tracing/framemessages.h"
#include "tracing/logger.h"
#include "tracing/modelhost.h"
#include "tracing/mvc/model.h"
#include "tracing/pagemodel.h"
#include "tracing/pendingrecords.h"
#include "tracing/pointerset.h"
#include "tracing/viewersettings.h"

#include "platform/win/wintypes.h"

#include <QSet>
#include <QString>

#include <memory>

namespace traceulvo {

class TableModel;

class PageSpace final : public mvc::MvcModel, public ModelHost {
public:
    // Told when a page or table ends, wherever in the tree it was, and when a page's messages or
    // a table's items changed (the viewer feed).
    class LifeListener {
    public:
        virtual void pageGone(PageModel* page) = 0;
        virtual void tableGone(TableModel* table) = 0;
        virtual void pageUpdated(PageModel* page) = 0;
        virtual void tableUpdated(TableModel* table) = 0;

    protected:
        ~LifeListener() = default;
    };

    static constexpr int kCommonPageCapacity = 15000;

    // Settings under `keyPath`, log files through `logger` (the program's own when null), queues
    // holding at most `queueLimit` records each.
    explicit PageSpace(const QString& keyPath = traceulvo::settingsKeyPath(),
                       std::unique_ptr<Logger> logger = nullptr,
                       std::size_t queueLimit = kDefaultQueueLimit);
    ~PageSpace() override;

    // Loads the settings, makes the image list and the common page, which becomes the active page.
    void prepareSpace();
    // Drops every page, saves the settings and flushes the log file.
    void shutdown();

    // ---- settings
    const QString& settingsKeyPath() const { return m_keyPath; }
    const ViewerSettings& settings() const { return m_settings; }
    bool logging() const { return m_settings.logging; }
    bool loggingToFile() const { return m_settings.loggingToFile; }
    bool visible() const { return m_visible; }
    // Each does nothing when the value does not change; otherwise it stores the value, announces
    // its bit and saves the settings.
    void setLogging(bool on);
    void setLoggingToFile(bool on);
    void setShowTimeStamp(bool on);
    void setHideAsMinimize(bool on);
    void setAutoScroll(bool on);
    void setVisible(bool on);
    // The values that a first reading takes for values missing from the key (the defaults of
    // ViewerSettings unless set before prepareSpace); later readings keep the values in force.
    void setDefaults(const ViewerSettings& defaults) { m_defaults = defaults; }
    // Reads the registry and applies what changed (logging, logging to file, time stamps, auto
    // scroll, hide as minimize); values missing from the key, and the values in force after a
    // change, are written once at the end.
    void loadSettings();
    void saveSettings();
    // One NotifySpaceChangeProperty to the space's observers, then the active page's, then its
    // table's.
    void notifyChangeProperty(unsigned bits);

    const QString& caption() const { return m_caption; }
    void setCaption(const QString& caption) { m_caption = caption; }

    // ---- pages and tables
    PageModel* commonPage() const { return m_commonPage.get(); }
    const PageModelContainer& pages() const { return m_pages; }
    bool isLivePage(PageModel* page) const { return m_livePages.contains(page); }
    bool isLiveTable(TableModel* table) const { return m_liveTables.contains(table); }
    int livePageCount() const { return static_cast<int>(m_livePages.size()); }
    int liveTableCount() const { return static_cast<int>(m_liveTables.size()); }
    // The live page with that serial, or null.
    PageModel* pageBySerial(quint64 serial) const;

    PageModel* activePage() const { return m_activePage.get(); }
    // Replaces the reference to the active page, nothing else.
    void setActivePage(PageModel* page);
    // Makes `page` (a live page, or null) the active page as a selection in the viewer does: the
    // observers are told NotifyPageDeactivate of the old page (still active while they hear it),
    // then NotifyPageActivate of the new one. Nothing happens when it already is the active page.
    void activatePage(PageModel* page);

    // The requests of the tracing API (each writes its SYSTEM line to the log file).
    PageModel* createPage(const CreateRequest& request);
    void destroyPage(PageModel* page);
    TableModel* createTable(const CreateRequest& request);
    void destroyTable(TableModel* table);
    // Renames the page and writes "Rename page ..." (also when the name stays).
    void renamePage(PageModel* page, const QString& name);
    // Puts the icon into the image list for the page (replacing its own image, or appended
    // while it shows the default image 0) and destroys the icon; no icon gives image 0.
    void setPageIcon(PageModel* page, HICON icon);
    void clearAllPages();

    HIMAGELIST imageList() const { return m_imageList; }

    // ---- queues (any thread)
    MessageQueue& messageQueue() { return m_messageQueue; }
    TableQueue& tableQueue() { return m_tableQueue; }
    // Hands every queued message to its page and applies every queued table update; records
    // whose page or table is gone are deleted. Drops since the last delivery are reported in the
    // common page.
    void deliverPending();
    // Deletes what waits in both queues.
    void dropPending();

    // ---- log file
    void flushLogFile();
    void releaseOldestLogFiles();
    Logger& logger() { return *m_logger; }

    // Writes every page to a text file, replacing it; false when it cannot be written.
    bool storeToFile(const QString& path) const;

    void setLifeListener(LifeListener* listener) { m_listener = listener; }

    // ---- ModelHost
    void addLivePage(PageModel* page) override;
    void removeLivePage(PageModel* page) override;
    void addLiveTable(TableModel* table) override;
    void removeLiveTable(TableModel* table) override;
    void notifySpace(mvc::MvcCommand& command) override;
    void pageUpdated(PageModel* page) override
    {
        if (m_listener)
            m_listener->pageUpdated(page);
    }
    void tableUpdated(TableModel* table) override
    {
        if (m_listener)
            m_listener->tableUpdated(table);
    }
    bool logsToFile() const override { return m_settings.logging && m_settings.loggingToFile; }
    void writeLogLine(DWORD threadId, const QString& source, const QString& text) override;

private:
    bool setSetting(bool ViewerSettings::*field, bool on, unsigned bit);
    void writeSystemLine(DWORD threadId, const QString& text);
    void reportDropped(std::uint64_t messages, std::uint64_t updates);
    void applyTableUpdate(TransportMsgTable& update);

    QString m_keyPath;
    std::unique_ptr<Logger> m_logger;
    ViewerSettings m_settings;
    ViewerSettings m_defaults;
    bool m_settingsRead = false;
    bool m_applyingRead = false; // loadSettings is applying what it read: it saves once at its end
    bool m_visible = false;
    QString m_caption;
    HIMAGELIST m_imageList = nullptr;
    // The live sets outlive the page lists below: a page that ends leaves them.
    PointerSet<PageModel> m_livePages;
    PointerSet<TableModel> m_liveTables;
    LifeListener* m_listener = nullptr;
    SmartPtr<PageModel> m_commonPage;
    PageModelContainer m_pages;
    SmartPtr<PageModel> m_activePage;
    MessageQueue m_messageQueue;
    TableQueue m_tableQueue;
};

// The viewer's name, the caption's last part.
extern const QString kViewerName;

} // namespace traceulvo
