#pragma once
// ModelHadrware: the item model of the hardware supervision dialog. It shows the own station's
// I/O driver devices grouped by the group text of their driver manifests, each device with its
// complexes, each complex with its meters and its modules, each module with its meters:
//
//   root "hardware_tree"
//     group (manifest's group)         the I/O driver devices of that library, on every station
//       device                         its complexes
//         complex                      its meter nodes, then its modules
//           meter                      a "gidMeter..." option of the complex
//           module                     its meter nodes
//             meter                    a "gidMeter..." option of the module
//
// Three columns: 0 "Objects" (check box), 1 "GID" (the bound parameter's identifier), 2
// "Diag.parameter" (the bound parameter; editable once the row is ticked). A device, complex or
// module is bound through its record's diagnostic parameter, a meter through its option in the
// option string of its complex or module. Check states live in the model only: ticking a node
// ticks its subtree, its ancestors follow (partially checked when mixed).
//
// customizeAll() runs the generation: every ticked node gets its parameter (a spare one of the
// station, else a new one), named, filed under "Тывела технических средств/<project>", archived
// and linked to the project's abnormal-situation parameter; every change is committed at once.
// A run walks a snapshot of the ticked records and meter keys taken when it starts and re-finds
// each record by its identifier when it serves it (and again after any wait), so that records
// another client removes mid-run are skipped, never touched. The first change the data server
// refuses ends the run: the object model has shown the refusal, and every later change would
// meet the same refusal (a missing right, say).
//
// Life: constructed with the root only; one event-loop turn later the base fills the root
// (initializeRoot); one more turn files the drivers; one more emits initializeFinished(). Drivers
// whose manifest is missing or invalid are not shown (logged once per manifest). Empty groups go
// one turn after a device leaves, their device lists read first.
//
// Failures are critical lines of Qt's message log in the suite's form ("<text> (file: ... line:
// ... func: ... )"). GUI thread only; deferred steps are zero-time timers with the model as
// context, so a pending step dies with the model.
#include "widgets/describe/abstractdescribemodel.h"

#ifndef Q_MOC_RUN
#include "core/model/describearchive.h"
#include "core/model/describefolder.h"
#include "core/model/describeparameter.h"
#include "core/types/gid.h"
#endif

#include <QHash>
#include <QList>
#include <QString>

class DescribeDeviceListObject;
class ConfigIoDriver;

class ModelHadrware : public AbstractDescribeModel {
    Q_OBJECT
public:
    enum Column { ColumnObject = 0, ColumnGid = 1, ColumnParameter = 2, ColumnCount = 3 };

    explicit ModelHadrware(QObject* parent = nullptr);
    ~ModelHadrware() override;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The node's "checkState" property (0 unchecked, 1 partially, 2 checked; 0 when absent).
    static int checkState(NodeModelDescribe* node);
    // Whether the node is a meter node: no record, and a "gidMeter" property.
    static bool isMeter(const NodeModelDescribe* node);
    // The identifier an option's text names: "<registrator>.<parameter>"; anything else (the
    // empty identifier's "null", a driver's default "NULL", text from outside) is the empty
    // identifier, read without a log line, since the tree reads it at every paint.
    static GID_Par meterGid(const QString& text);

    // ---- generation (the dialog's Customize)
    // Serves every ticked node of the tree, top-level node after top-level node.
    void customizeAll();
    // Serves one node and its subtree.
    void customize(NodeModelDescribe* node);
    // Whether a run is going on (customizeAll re-entered from a wait does nothing).
    bool isCustomizing() const { return m_customizing; }
    // Whether the last run ended at a change the data server refused.
    bool lastRunRefused() const { return m_refused; }

    static QString nameSupervision();
    QString nameProject() const;
    DescribeFolder rootFolder();
    DescribeFolder folder(const QString& name);
    GID_Folder gidFolder(const QString& name);
    DescribeArchive archive();
    DescribeParameter outflow();

signals:
    // The drivers are filed (not emitted for a station without I/O drivers).
    void initializeFinished();

protected:
    // Whether the data server lists a parameter yet: a new parameter is waited for (serving
    // events) until it does or the wait ends. Tests stand in for a server that lists it late.
    virtual bool isParameterListed(const GID_Par& gid) const;

    void initializeRoot() override;
    void initializeNodeComplex(NodeModelDescribe* node, const DescribeComplex& describe) override;
    void initializeNodeModule(NodeModelDescribe* node, const DescribeModule& describe) override;
    void initializeNodeDevice(NodeModelDescribe* node, const DescribeDevice& describe) override;

private:
    // One ticked node of a run: what it is and how to find its record again.
    struct Task {
        enum Kind { Device, Complex, Module, ComplexMeter, ModuleMeter } kind = Device;
        GID_Device device;
        GID_Input address; // the complex or module (of the meter's owner)
        QString meterOption;
        QString meterCaption;
        QString meterUnits;
        bool hasMeterUnits = false;
        int meterPrecision = 0;
    };

    void ioDriverAppend(unsigned index, const DescribeDevice& device);
    void ioDriverRemoved(unsigned index);
    void scheduleRemoveEmptyGroups();
    void removeEmptyGroups();
    void refreshMeters(NodeModelDescribe* node);
    ConfigIoDriver* constructConfigIoDriver(const QString& path);
    void appendMeters(NodeModelDescribe* node, const QString& manifestPath, bool complex, const QString& options);

    void setCheckState(NodeModelDescribe* node, int state);
    void updateParentCheckState(NodeModelDescribe* node);
    // The GID of a row (header comment); empty for group nodes.
    GID_Par gidOfNode(const NodeModelDescribe* node) const;

    // ---- generation
    void collect(NodeModelDescribe* node, QList<Task>& tasks) const;
    void serve(const Task& task);
    // The one record of `list` (the last when there are several, traced as a fault) or, when it
    // has none, `made` appended to the whole list: null when the data server refuses it (traced;
    // in a run it marks the run refused). `listName` and `name` name them in the trace.
    template <class List, class Dummy>
    auto oneOrAppended(const List& list, const Dummy& made, const char* function, const char* listName,
                       const QString& name);
    // Serves a device, complex or module (`kind` names it in the trace): finds its record by
    // `key`, binds a new diagnostic parameter when it has none (finding the record again after
    // the wait) and calls `update`. A record gone at either look-up is skipped with a warning.
    template <class Handle, class Key>
    void serveDiagnostic(const char* kind, const Key& key, void (ModelHadrware::*update)(const Handle&, const GID_Par&));
    // A commit; false (and the run marked refused) when the data server refuses it.
    bool commit(const Describe& describe);
    // A spare or new parameter of the type in the named folder: its identifier, empty when none
    // could be had. The handle is not answered: a new record is waited for, and any handle may
    // have gone by then.
    GID_Par createParameter(DescribeParameter::Type type, const QString& folderName);
    void updateDevice(const DescribeDevice& device, const GID_Par& gid);
    void updateComplex(const DescribeComplex& complex, const GID_Par& gid);
    void updateModule(const DescribeModule& module, const GID_Par& gid);
    void updateMeter(const Task& task, const Describe& owner, const GID_Par& gid);
    bool updateParameterLinks(DescribeParameter& parameter, const QString& folderName);
    // Renames, sources and commits a bound diagnostic parameter (steps shared by the three kinds).
    void nameDiagnostic(DescribeParameter& parameter, const QString& name, const QString& shortName,
                        const GID_Input* source);
    // The steps every bound parameter takes: its name and short name (whether either changed);
    // its source, connected to `source` or cleared for none (false when the data server refuses:
    // logged and the run marked refused; `changed` set when it moved); then its links, and the
    // commit when anything changed, unless the run was refused or the record went.
    static bool renameParameter(DescribeParameter& parameter, const QString& name, const QString& shortName);
    bool sourceParameter(DescribeParameter& parameter, const GID_Input* source, bool& changed);
    void finishParameter(DescribeParameter& parameter, bool changed);

    NodeModelDescribe* m_nodeRoot = nullptr;
    DescribeDeviceListObject* m_listIoDrivers = nullptr;
    // Driver configurations by manifest path; null remembers a manifest missing or invalid.
    QHash<QString, ConfigIoDriver*> m_configIoDrivers;
    // The station's spare parameters, by identifier, in list order; only shrinks.
    QList<GID_Par> m_spareParameters;
    bool m_folderValid = true;
    // The root folder, the archive and the abnormal-situation parameter once found or made, kept
    // by identifier and looked up again at each use: another client may delete them meanwhile.
    GID_Folder m_cacheRootFolder;
    GID_Archive m_cacheArchive;
    GID_Par m_cacheOutflow;
    bool m_customizing = false;
    bool m_refused = false;
    bool m_sweepPending = false;
};
