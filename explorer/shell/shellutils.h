#pragma once
// Small pieces of the explorer shell: its status bar, the component folder against which every
// manifest and library path is built, the device-library test and the protocol caption.
#include "widgets/small/customstatusbar.h"

#include <QString>

class QFrame;
class QLabel;

// The explorer window's status bar: the shared one with a counter field at the head of the
// permanent fields, hidden while the counter is not positive.
class StatusBar : public CustomStatusBar {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);
    ~StatusBar() override;

    void setCounter(int n);
    QFrame* counterField() const { return m_counterFrame; }
    QLabel* counterLabel() const { return m_counterLabel; }

private:
    QFrame* m_counterFrame;
    QLabel* m_counterLabel;
};

namespace explorer {
// Tests only: pathApplication() answers `folder` from now on (empty: the component folder again).
void setApplicationPathForTests(const QString& folder);
} // namespace explorer

// The folder of the suite's components (where Platform.so and every deliverable are installed,
// with the drivers' manifests beside them), without a trailing separator. Any thread.
QString pathApplication();

// Whether the file is a device library of the suite: a shared object whose dynamic symbol table
// defines CreateObject. The file is read as ELF data, never loaded, so no code of it runs; at
// most 256 MB are read and every offset is checked against the file. False without a message
// for a missing file; false with a critical line for a file that is no readable ELF shared
// object; false with a warning for a library without CreateObject. Any thread.
bool isDevice(const QString& path);

// "<html>...Протокол: <span ...>%1</span>...</html>": the caption of an I/O driver's protocol;
// %1 is the driver's title.
QString templateProtocol();
