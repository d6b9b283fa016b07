#pragma once
// The simulator's window: shows the simulation (the driver devices it stopped, every simulated
// input with its last value) and ends it when closed; closing restores what the simulation
// changed. SIGTERM closes it the same way.
#include "iodrivers/signalmock/simulation.h"

#include <QMainWindow>

class QLabel;
class QSocketNotifier;
class QTableWidget;

namespace signalmock {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Takes the simulation (a child from then on) and starts it.
    explicit MainWindow(Simulation* simulation, QWidget* parent = nullptr);
    ~MainWindow() override;

    Simulation* simulation() const { return m_simulation; }

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void refresh();

private:
    Simulation* m_simulation;
    QTableWidget* m_table;
    QLabel* m_stopped;
};

// SIGTERM, while armed, closes every window given here (on the GUI thread). It is armed only in a
// process where nothing else handles SIGTERM: a host with a handler of its own (the station
// host) stops its devices on it, and so closes the window itself.
void closeOnTerminate(QWidget* window);

} // namespace signalmock
