#pragma once
// The small controls of the device and parameter property dialogs:
//
//   DeviceStatusWidget      the live run state of one device with Run and Stop buttons (commands
//                           16 Activate and 9 Stop through the device's value source); Run is
//                           offered only to a working device that is stopped (8), Stop only to
//                           one that runs (13)
//   StreamEnableWidget      one stream-enable condition of a parameter (CStreamEnable): a
//                           control parameter, a comparison and a value (a float threshold for an
//                           analog control parameter, a state index for a discrete one);
//                           streamEnableChanged after every change of the stored condition, none
//                           for an equal one
//   FilterParameterByExcludeGid  keeps a parameter from being its own control parameter
// GUI thread only; the device source delivers its events on the thread that opened it.
#include "core/lists/filterdescribelist.h"
#ifndef Q_MOC_RUN
#include "core/types/gid.h"
#include "runtime/records/describe.h"
#endif

#include <QFrame>
#include <QWidget>

class CValueEvent;
class ParameterEditWidget;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QToolButton;
class ValueSourceDevice;

class DeviceStatusWidget : public QFrame {
    Q_OBJECT
public:
    explicit DeviceStatusWidget(QWidget* parent = nullptr);
    ~DeviceStatusWidget() override;

    unsigned status() const { return m_status; }
    bool extendMode() const { return m_extendMode; }
    QLabel* label() const { return m_label; }
    QToolButton* runButton() const { return m_run; }
    QToolButton* stopButton() const { return m_stop; }
    const ValueSourceDevice* source() const { return m_source; }

public slots:
    void setGidDevice(GID_Device gidDevice);
    void setExtendMode(bool b);
    void updateUI();

private:
    void valueEvent(const CValueEvent& event);
    void run();
    void stop();

    ValueSourceDevice* m_source;
    unsigned m_status = 0;
    bool m_extendMode = true;
    QLabel* m_label;
    QToolButton* m_run;
    QToolButton* m_stop;
};

class FilterParameterByExcludeGid : public AbstractFilterDescibeList {
public:
    explicit FilterParameterByExcludeGid(const GID_Par& excluded, AbstractFilterDescibeList* next = nullptr);
    bool accepts(const Describe& describe) const override;
    const GID_Par& excluded() const { return m_excluded; }

private:
    ~FilterParameterByExcludeGid() override;
    GID_Par m_excluded;
};

class StreamEnableWidget : public QWidget {
    Q_OBJECT
public:
    explicit StreamEnableWidget(QWidget* parent = nullptr);
    ~StreamEnableWidget() override;

    void setGidParameter(const GID_Par& gid);
    const GID_Par& gidParameter() const { return m_gidParameter; }
    void setStreamEnable(const CStreamEnable& stream);
    const CStreamEnable& streamEnable() const { return m_stream; }

    ParameterEditWidget* editGidParameter() const { return m_edit; }
    QComboBox* comboBoxComparison() const { return m_comparison; }
    QDoubleSpinBox* spinBoxValue() const { return m_spin; }
    QComboBox* comboBoxValue() const { return m_values; }

signals:
    void streamEnableChanged();

private:
    GID_Par controlGid() const;
    void fillValueEditors();
    void updateUI();
    void controlChanged(const GID_Par& gid);
    void comparisonChanged(int index);
    void spinChanged(double value);
    void valueIndexChanged(int index);

    CStreamEnable m_stream{};
    GID_Par m_gidParameter;
    ParameterEditWidget* m_edit;
    QComboBox* m_comparison;
    QDoubleSpinBox* m_spin;
    QComboBox* m_values;
};
