#pragma once
// TreeObjectModel: the model behind the explorer's object tree. One column of nodes: fixed group
// nodes (devices by kind, stations, connections, hardware, parameters by folder, archives, user
// groups, algorithms) whose children are the records of the data server's lists, created when
// the view first asks for them (AbstractDescribeModel) and kept up to date by the lists'
// notifications. The I/O drivers are grouped under "Оборудование" by their manifest's group
// (ConfigIoDriver); drivers without a manifest under "Драйверы ввода/вывода без манифеста".
//
// Life: construction leaves the root alone; the base fills it on the next turn of the event loop
// (initializeRoot); the driver groups and the node of parameters with unknown folders follow one
// turn later. Group nodes that a removal leaves empty go away on the next turn; a group's lists
// are read before it is judged empty, so a group the view has not opened is never taken for an
// empty one.
//
// GUI thread only.
#include "widgets/describe/abstractdescribemodel.h"

#include "core/lists/filterdescribelist.h"

class DescribeDeviceListObject;
class DescribeParameterListObject;

// Devices whose library has no manifest in the component folder.
class FilterDeviceByWithoutManifest : public AbstractFilterDescibeList {
public:
    explicit FilterDeviceByWithoutManifest(AbstractFilterDescibeList* next = nullptr);
    bool accepts(const Describe& describe) const override;
    bool isEqual(const AbstractFilterDescibeList* other) const override;

protected:
    ~FilterDeviceByWithoutManifest() override;
};

class TreeObjectModel : public AbstractDescribeModel {
    Q_OBJECT
public:
    explicit TreeObjectModel(QObject* parent = nullptr);
    ~TreeObjectModel() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The HTML table of a record ("NULL" for an empty handle).
    static QString toolTipDescribe(const Describe& describe);
    // The device manifest of a device (configiodriver.h, explorer::deviceManifestPath).
    static QString deviceManifestPath(const DescribeDevice& device);

    NodeModelDescribe* nodeDevices() const { return m_nodeDevices; }
    NodeModelDescribe* nodeHardware() const { return m_nodeHardware; }
    NodeModelDescribe* nodeParameters() const { return m_nodeParameters; }
    NodeModelDescribe* nodeUnknownFolderParameters() const { return m_nodeUnknownFolderParameters; }

public slots:
    // Files an I/O driver under its manifest's group (or under the group of drivers without a
    // manifest).
    void ioDriverAppend(int index, const DescribeDevice& device);

protected:
    void initializeRoot() override;
    void initializeNodeComplex(NodeModelDescribe* node, const DescribeComplex& describe) override;
    void initializeNodeModule(NodeModelDescribe* node, const DescribeModule& describe) override;
    void initializeNodeConnection(NodeModelDescribe* node, const DescribeConnection& describe) override;
    void initializeNodeArchive(NodeModelDescribe* node, const DescribeArchive& describe) override;
    void initializeNodeDevice(NodeModelDescribe* node, const DescribeDevice& describe) override;
    void initializeNodeFolder(NodeModelDescribe* node, const DescribeFolder& describe) override;

private:
    NodeModelDescribe* appendGroup(NodeModelDescribe* parent, const QString& name, const QString& icon,
                                   bool announce);
    void ioDriverChanged(unsigned index, const DescribeDevice& device);
    void removeEmptyHardwareGroups();
    void appendUnknownFolderParameters();
    void removeUnknownFolderNode();
    void removeGroup(NodeModelDescribe* node);
    QString stateToolTip(const Describe& describe) const;

    NodeModelDescribe* m_nodeDevices = nullptr;
    NodeModelDescribe* m_nodeIoDrivers = nullptr;
    NodeModelDescribe* m_nodeTools = nullptr;
    NodeModelDescribe* m_nodeServices = nullptr;
    NodeModelDescribe* m_nodeSystemServices = nullptr;
    NodeModelDescribe* m_nodeStations = nullptr;
    NodeModelDescribe* m_nodeConnections = nullptr;
    NodeModelDescribe* m_nodeParameters = nullptr;
    NodeModelDescribe* m_nodeHardware = nullptr;
    NodeModelDescribe* m_nodeArchives = nullptr;
    NodeModelDescribe* m_nodeUserGroups = nullptr;
    NodeModelDescribe* m_nodeAlgorithms = nullptr;
    NodeModelDescribe* m_nodeUnknownFolderParameters = nullptr;
    DescribeDeviceListObject* m_listIoDrivers;
    DescribeParameterListObject* m_listUnknownFolderParameters;
};
