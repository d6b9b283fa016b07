#pragma once
// The reference editors: one reference from a configuration record to another, shown as an icon
// and a text, changed through the drop-down menu of a tool button (choose a record in a selection
// dialog, create one, clear the reference, open the referenced record's property dialog).
//
//   ReferenceEditFrame   what every member shares: labels, button, menu, the busy flag set
//                        while any dialog, box or picker of the editor is open, and the
//                        focus-out forwarding that lets an item delegate commit once when the
//                        focus leaves the editor as a whole (never while the busy flag is set)
//   ArchiveEditWidget    a GID_Archive (or an external archive: shown, not edited)
//   FolderEditWidget     a GID_Folder
//   IoDriverEditWidget   a GID_Device of an I/O driver
// The parameter and source members are in parameterreference.h.
//
// Set rule: a new identifier different from the stored one is stored, shown and announced by the
// member's changed signal once, also when the owner sets it; an equal one does nothing. Record
// names are shown as plain text; in red messages and tool tips they are escaped. An editor may be
// deleted while its menu or one of its dialogs is open: nothing of it is touched afterwards.
// GUI thread only.
#include "core/model/describe.h"
#ifndef Q_MOC_RUN
#include "core/types/gid.h"
#include "core/types/gidnumber.h"
#endif

#include "explorer/controls/editorframe.h"

#include <functional>
#include <initializer_list>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

class ReferenceEditFrame : public EditorFrame {
    Q_OBJECT
public:
    explicit ReferenceEditFrame(QWidget* parent = nullptr);
    ~ReferenceEditFrame() override;

    QLabel* iconLabel() const { return m_icon; }
    QLabel* textLabel() const { return m_text; }
    QMenu* menu() const { return m_menu; }

protected:
    void changeEvent(QEvent* event) override;
    // Shows the reference (every member).
    virtual void refresh() = 0;
    // Whether an empty reference's message is red only while enabled (all but the I/O driver).
    virtual bool refreshesOnEnabledChange() const { return true; }

    // The text label as plain text (a record name) or as the red pattern of a message (escaped
    // here), and the picture.
    void showPlain(const QString& icon, const QString& text);
    void showPixmap(const QPixmap& pixmap, const QString& text);
    void showRed(const QString& icon, const QString& message);
    // The message red while the widget is enabled, plain otherwise.
    void showMessage(const QString& icon, const QString& message);
    void setToolTips(const QString& tip);
    // One entry of the menu: the picture at resource path `icon`, `text`, what it runs and where
    // the action made is kept. An entry without text (`{}`) is a separator.
    struct MenuEntry {
        QAction** action = nullptr;
        const char* icon = nullptr;
        QString text;
        std::function<void()> run;
    };
    // Adds the entries to the menu in their order.
    void addMenuActions(std::initializer_list<MenuEntry> entries);
    // The set rule for a member that the editor shows: `value` equal to `member` does nothing;
    // another is stored and shown (refresh). True when it changed: the caller announces it.
    template <class T>
    bool store(T& member, const T& value)
    {
        if (value == member)
            return false;
        member = value;
        refresh();
        return true;
    }

    QLabel* m_icon;
    QLabel* m_text;
    QMenu* m_menu;
};

class ArchiveEditWidget : public ReferenceEditFrame {
    Q_OBJECT
public:
    explicit ArchiveEditWidget(QWidget* parent = nullptr);
    ~ArchiveEditWidget() override;
    const GID_Archive& gidArchive() const { return m_gid; }
    bool isExternalArchive() const { return m_external; }
    QAction* actionCreate() const { return m_create; }
    QAction* actionAttach() const { return m_attach; }
    QAction* actionDetach() const { return m_detach; }
    QAction* actionProperty() const { return m_property; }

public slots:
    void setGidArchive(GID_Archive gidArchive);
    void setExternalArchive(bool externalArchive);

signals:
    void gidArchiveChanged(GID_Archive gidArchive);

private:
    void refresh() override;
    void createArchive();
    void attachArchive();
    void detachArchive();
    void propertyArchive();

    GID_Archive m_gid;
    bool m_external = false;
    QAction* m_create;
    QAction* m_attach;
    QAction* m_detach;
    QAction* m_property;
};

class FolderEditWidget : public ReferenceEditFrame {
    Q_OBJECT
public:
    explicit FolderEditWidget(QWidget* parent = nullptr);
    ~FolderEditWidget() override;
    const GID_Folder& gidFolder() const { return m_gid; }
    QAction* actionAttach() const { return m_attach; }
    QAction* actionProperty() const { return m_property; }

public slots:
    void setGidFolder(GID_Folder gidFolder);

signals:
    void gidFolderChanged(GID_Folder gidFolder);

private:
    void refresh() override;
    void attachFolder();
    void propertyFolder();

    GID_Folder m_gid;
    QAction* m_attach;
    QAction* m_property;
};

class IoDriverEditWidget : public ReferenceEditFrame {
    Q_OBJECT
public:
    explicit IoDriverEditWidget(QWidget* parent = nullptr);
    ~IoDriverEditWidget() override;
    const GID_Device& ioDriver() const { return m_gid; }
    void setIoDriver(const GID_Device& gid);
    QAction* actionConnect() const { return m_connect; }
    QAction* actionProperty() const { return m_property; }

signals:
    void ioDriverChanged(GID_Device gid);

private:
    void refresh() override;
    bool refreshesOnEnabledChange() const override { return false; }
    void connectIoDriver();
    void propertyIoDriver();

    GID_Device m_gid;
    QAction* m_connect;
    QAction* m_property;
};
