#pragma once
// The document of one oscillograph set: its groups (panels with their own time axes), the
// bookmarks, one current time shared by the groups, the interaction mode, the selection, the
// current and hovered graph, and the undo and redo history of its edits.
//
// Edits of the content (groups, graphs, graph properties, bookmarks) run as commands through
// execute, which records them for undo; every change of either stack emits stackCmdChanged.
//
// Modes: the model gives meaning only to kFollowMode (12: the current time follows the system
// clock every 30 ms and each group keeps its marker `followIndent` pixels from the right edge);
// any other value is stored and signalled for the frame and the views.
//
// Timers (children of the model): the follow timer (30 ms, a user-interface timer, in follow
// mode only) and the history cleaning (hourly, divided by ULVO_TIME_SCALE, from attachPhModel
// to clear). GUI thread only; reference counts are plain.
#include "core/types/timeulvo.h"
#include "modelspace/phmodel.h"
#include "modelspace_mfc/persist/atlpersist.h"
#include "tracing/mvc/refcount.h"
#include "tracing/mvc/transaction.h"
#include "trendscope/model/bookmark.h"
#include "trendscope/model/component.h"
#include "trendscope/model/group.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPoint>

#include <array>

class QTimer;
namespace stg {
class Storage;
}

namespace trendscope {

using ModeModel = qint32;

class Model : public QObject, public CRefCountImpl<IRefCount>, public mvc::ITransactionImpl, public phm::QPersistence,
              public IPersistence {
    Q_OBJECT
    Q_PROPERTY(bool showMarkers READ showMarkers WRITE setShowMarkers NOTIFY showMarkersChanged)
    Q_PROPERTY(bool fastenTime READ fastenTime WRITE setFastenTime NOTIFY fastenTimeChanged)
public:
    static constexpr ModeModel kZoomRectMode = 5;
    static constexpr ModeModel kStandingMode = 6;
    static constexpr ModeModel kDragMode = 7;
    static constexpr ModeModel kFollowMode = 12;
    static constexpr ModeModel kAnimationMode = 13;
    static constexpr int kFollowIntervalMs = 30;
    static constexpr int kCleaningIntervalMs = 3600000;

    Model();
    ~Model() override;

    // The set file: "<storage folder>/.Oscillograph", a Qt data stream of version 17 holding
    // "Ulvo.Oscillograph" and the model's envelope (class "OscillographModel", version 1).
    static const phm::QPersistenceClassFactory& factory();
    const phm::QPersistenceClassFactory& classFactory() const override { return factory(); }
    void store(QDataStream& out) const override;
    void restore(QDataStream& in, quint16 version) override;
    // Registers the set's classes in the model space's stream registry (idempotent).
    static void registerStreamClasses();
    // The older archive's record ("CGraphModel", schemas 1 and 2), read only: one new group
    // with the stored graphs and marker point; schema 2 adds bookmark times, which get the
    // comments Bookmark_1, Bookmark_2, ... in time order. A storing archive is left untouched.
    static const CRTFactory& legacyFactory();
    const CRTFactory& GetRTFactory() const override { return legacyFactory(); }
    void Serialize(CArchPersist& ar) override;
    static QString setFilePath(const QString& folder);
    // A set kept by the older generation in a structured-storage file: the "GraphModel" stream of
    // its storage read as one tagged object. A new model (the caller owns it) converted from
    // "CGraphModel"; null, reported, when the stream is missing, empty, damaged or holds
    // something else.
    static Model* restoreFromLegacyStorage(stg::Storage& storage);

    // Writes the set file of the folder through a temporary file renamed over it; a null model
    // writes "NullObject". Refuses (false, reported) a model marked unreadable, a folder that
    // cannot be made and a failed write; the old file is then left whole.
    static bool saveToFolder(const QString& folder, const Model* model);
    // Always answers a new model, owned by the caller: the stored one; a new empty one for a
    // missing or empty file. A damaged, truncated, newer or unknown file is left as it is and
    // the model answered is marked unreadable with the reason (reported): the set that was saved
    // beside that file when there is one, otherwise a new empty set. The files beside are tried
    // in turn, besideFilePath(folder, 0), (folder, 1), ...: the first readable one is shown and
    // saved over; each damaged one is reported and kept, and the user's work then goes to the
    // first free name after them (besidePath).
    static Model* restoreFromFolder(const QString& folder);
    // What the user made of a set whose file could not be read: written beside that file, never
    // over it (the same form as the set file), to the model's besidePath, or to the next free
    // name when another file took that one meanwhile; where it went is reported. False, reported,
    // for a model that is not marked unreadable, a folder that cannot be made and a failed write.
    static bool saveBesideUnreadable(const QString& folder, const Model* model);
    // The file beside the set file for the user's work on an unreadable set: ".Oscillograph.new",
    // then ".Oscillograph.new.1", ".Oscillograph.new.2", ... for a later `index`.
    static QString besideFilePath(const QString& folder, int index = 0);
    // The set file, or beside it for a model marked unreadable.
    static bool saveToStorage(phm::Model* space, const Model* model);
    static Model* restoreFromStorage(phm::Model* space);

    // Why a set file could not be read.
    enum class ReadFault {
        None,
        Unopened,  // the file could not be opened
        Damaged,   // counts or lengths that lie, data of no set
        Truncated, // the file ends before the set does
        Newer,     // a class stored in a newer version than this program reads
        Unknown,   // a class this program does not know
    };
    bool isUnreadable() const { return m_readFault != ReadFault::None; }
    ReadFault readFault() const { return m_readFault; }
    // The reason for the user, in a few words (Russian); empty for a readable set.
    QString readFaultText() const;
    // The file that could not be read.
    QString unreadableFile() const { return m_unreadableFile; }
    // The set shown is the one saved beside the unreadable file.
    bool restoredBeside() const { return m_restoredBeside; }
    // Where the user's work on an unreadable set is saved (beside its file); empty for a readable set.
    QString besidePath() const { return m_besidePath; }

    // Binds the set to a space model (one reference), creates its first group when it has
    // none, attaches the groups and starts the timers. Answers true.
    bool attachPhModel(phm::Model* model);
    // The page "PresentModel<name>" under the space's tracer while a space model is attached.
    ulvo::TracePagePtr tracer() const { return m_tracer; }
    phm::Model* phModel() const { return m_phModel.get(); }
    // Stops the timers, clears selection and current graph, detaches the groups (they stay in
    // the list) and lets go of the space model.
    void clear();

    // Appends a group with its reference, without signals or attaching (building a set to load
    // or to save).
    void appendGroupForLoading(Group* group);
    // The model side of the group commands.
    void appendGroup(Group* group);
    void removeGroup(Group* group);
    const QList<GroupPtr>& groups() const { return m_groups; }
    // The groups as plain pointers, in display order.
    QList<Group*> groupList() const;

    // Graphs into a group as one undo step: a graph the group already has for the parameter is
    // shown again, the others are made (analog or logic by the parameter; other kinds give
    // none); the graphs named blink.
    void appendParameters(Group* group, const QList<DescribeParameter*>& parameters);
    void pasteComponents(Group* group, const QList<DescribeParameter>& parameters);
    void createComponents(Group* group, const ComponentVector& v);
    void changeComponentVisible(Component* c, bool visible);
    void changeComponentsVisible(const ComponentVector& v, bool visible);

    // The model side of the bookmark commands.
    void addBookmark(const Bookmark& bookmark);
    void removeBookmark(const Bookmark& bookmark);
    const BookmarkList& bookmarks() const { return m_bookmarks; }
    BookmarkList& bookmarks() { return m_bookmarks; }

    ComponentVector components() const;
    ComponentVector selectedComponents() const;
    void selectComponent(Component* c);
    void setSelection(const ComponentVector& v);
    void clearSelection();
    void toggleSelection(Component* c);
    void toggleSelection(const ComponentVector& v);
    void addToSelection(Component* c);
    void addComponentsToSelection(const ComponentVector& v);

    void blinkComponents(const ComponentVector& v);
    void stopBlinking(Component* c);
    void stopBlinking(const ComponentVector& v);
    const ComponentVector& blinkingComponents() const { return m_blinking; }

    void scroll(int dx, int dy);
    void centerMarkers();
    void moveMarkers(const QPoint& p);
    void setMarkerPosition(int index, int x);

    bool showMarkers() const { return m_showMarkers; }
    void setShowMarkers(bool on);
    bool fastenTime() const { return m_fastenTime; }
    void setFastenTime(bool on);
    TimeUlvo currentTime() const { return m_currentTime; }
    void setCurrentTime(const TimeUlvo& time);
    Group* currentGroup() const { return m_currentGroup; }
    void setCurrentGroup(Group* group);
    Component* currentComponent() const { return m_currentComponent; }
    void setCurrentComponent(Component* c);
    Component* hoverComponent() const { return m_hoverComponent; }
    void setHoverComponent(Component* c);
    ModeModel mode() const { return m_mode; }
    void setMode(ModeModel mode);
    int followIndent() const { return m_followIndent; }
    void setFollowIndent(int indent);
    int paletteNumber() const { return m_paletteNumber; }
    const std::array<QColor, 4>& palette() const { return m_palette; }
    // Scheme 2 is the light palette, any other number the dark one; the views redraw on
    // paletteChanged.
    void setPaletteNumber(int number);
    // The timing overlay of the graph views; off by default because it covers the captions.
    bool paintStatistics() const { return m_paintStatistics; }
    void setPaintStatistics(bool on) { m_paintStatistics = on; }

    bool isFollowTimerRunning() const;
    bool isCleaningTimerRunning() const;
    int cleaningInterval() const;

    // The transaction as the model runs it: every change of the stacks emits stackCmdChanged.
    int execute(mvc::MvcCommand* command) override;
    void clearStacks() override;

public slots:
    void setStepTime(qlonglong step);
    void zoomInTime();
    void zoomOutTime();
    mvc::MvcCommand* undo() override;
    mvc::MvcCommand* redo() override;

signals:
    void stackCmdChanged();
    void modeChanged(ModeModel mode);
    void fastenTimeChanged(bool on);
    void showMarkersChanged(bool on);
    void currentTimeChanged(TimeUlvo time);
    void groupScaleTimeChanged(Group* group, qlonglong scale);
    void groupToBeCreated(Group* group);
    void groupCreated(Group* group);
    void groupToBeRemoved(Group* group);
    void groupRemoved(Group* group);
    void currentGroupChanged(Group* current, Group* previous);
    void compToBeCreated(Component* comp);
    void compCreated(Component* comp);
    void compToBeRemoved(Component* comp);
    void compRemoved(Component* comp);
    void currentComponentChanged(Component* current, Component* previous);
    void highlightComponetChanged(Component* comp);
    void hoverComponentChanged(Component* current, Component* previous);
    void bookmarksChanged();
    void selectionChanged();
    void paletteChanged();

private slots:
    void slotRemoveGroup(Group* group);

private:
    void releaseHistory();
    void addToGroup(Group* group, const ComponentVector& items, bool made);
    void followStep();
    void cleanHistory();
    void shareCurrentAxis(Group* group);
    QList<Group*> groupsToAct() const;

    ComponentVector m_blinking;
    bool m_showMarkers = false;
    bool m_fastenTime = true;
    SmartPtr<phm::Model> m_phModel;
    ulvo::TracePagePtr m_tracer;
    QList<GroupPtr> m_groups;
    Group* m_currentGroup = nullptr;
    Component* m_currentComponent = nullptr;
    Component* m_hoverComponent = nullptr;
    BookmarkList m_bookmarks;
    ModeModel m_mode = kFollowMode;
    TimeUlvo m_currentTime;
    int m_followIndent = 10;
    int m_paletteNumber = 2;
    std::array<QColor, 4> m_palette{QColor(255, 255, 255), QColor(248, 248, 248), QColor(224, 224, 224), QColor(48, 48, 48)};
    QTimer* m_cleaningTimer = nullptr;
    QTimer* m_followTimer = nullptr;
    bool m_paintStatistics = false;
    ReadFault m_readFault = ReadFault::None;
    QString m_readFaultDetail; // the class name of Unknown, the system's text of Unopened
    QString m_unreadableFile;
    bool m_restoredBeside = false;
    // Where the work on an unreadable set goes, and whether that file is the model's to write
    // over (the one it was read from, or wrote); mutable: a save finds a free name when another
    // file took this one after the set was read.
    mutable QString m_besidePath;
    mutable bool m_besideOwned = false;
};

using ModelPtr = SmartPtr<Model>;

} // namespace trendscope

Q_DECLARE_METATYPE(trendscope::Group*)
Q_DECLARE_METATYPE(trendscope::Component*)
