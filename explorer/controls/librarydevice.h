#pragma once
// The device libraries of the component folder, for the device editors.
//
//   LibraryDeviceList   one per process: on first use it lists the component libraries
//                       ("Name.so") of the component folder, leaves out the runtime libraries
//                       (qt5*, mfc*, msvc*) and keeps those whose dynamic symbol table defines
//                       CreateObject. The probes read the files as ELF data on the global thread
//                       pool; no code of any library runs. listChanged follows the progress,
//                       listCreated the end (once; there is no second scan).
//   LibraryDeviceEdit   the editable chooser of a device's library: I/O driver libraries
//                       (IoDriver*, IoServer*) for type 4, the others for every other type. While
//                       the scan runs it is disabled and paints the progress; it fills itself at
//                       the end, keeping its text. A typed name that is no plain file name (a
//                       separator, "..", more than 80 characters), no library of the folder or no
//                       device library is framed in red; the text stays for the caller.
// GUI thread only (the probes run on pool threads and report through a future watcher).
#include "core/model/describedevice.h"

#include <QComboBox>
#include <QFutureWatcher>
#include <QObject>
#include <QStringList>

class QStringListModel;

class LibraryDeviceList : public QObject {
    Q_OBJECT
public:
    // The process's list; the first call starts the scan.
    static LibraryDeviceList* instance();
    ~LibraryDeviceList() override;

    bool isReady() const { return m_ready; }
    const QStringList& libraries() const { return m_libraries; }
    int progressMinimum() const { return m_minimum; }
    int progressMaximum() const { return m_maximum; }
    int progressValue() const { return m_value; }
    // Blocks until the scan has ended and its result is in (tests, benchmarks).
    void waitForScan();

    // The library's class: runtime libraries are never offered.
    static bool isRuntimeLibrary(const QString& name);
    static bool isIoDriverLibrary(const QString& name);
    // Whether a typed name may name a library of the component folder at all.
    static bool isPlainLibraryName(const QString& name);
    // The component libraries of `folder` the scan would probe (file names without ".so").
    static QStringList candidates(const QString& folder);
    // The names among `candidates` that are device libraries in `folder`, in their order; runs the
    // probes on the global pool and waits (the benchmark's and the tests' synchronous scan).
    static QStringList scanNow(const QString& folder, const QStringList& candidates);

signals:
    void listChanged();
    void listCreated();

private slots:
    void progressRangeChanged(int minimum, int maximum);
    void progressValueChanged(int progressValue);
    void finished();

private:
    explicit LibraryDeviceList(QObject* parent);

    bool m_ready = false;
    QStringList m_libraries;
    int m_minimum = 0;
    int m_maximum = 0;
    int m_value = 0;
    QFutureWatcher<QString> m_watcher;
};

class LibraryDeviceEdit : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(int maxLength READ maxLength WRITE setMaxLength)
public:
    explicit LibraryDeviceEdit(QWidget* parent = nullptr,
                               DescribeDevice::Type type = DescribeDevice::Type::UnknownType);
    ~LibraryDeviceEdit() override;
    DescribeDevice::Type typeDevice() const { return m_type; }
    // Whether the current text names a device library of the component folder.
    bool isValidLibrary() const { return m_valid; }

public slots:
    void setTypeDevice(DescribeDevice::Type type);
    int maxLength() const;
    void setMaxLength(int len);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fill();
    void check(const QString& text);

    DescribeDevice::Type m_type = DescribeDevice::Type::UnknownType;
    bool m_valid = false;
    QStringListModel* m_names = nullptr;
};
