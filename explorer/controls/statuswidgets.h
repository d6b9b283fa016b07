#pragma once
// The state displays of the explorer's property dialogs:
//
//   DescribeStatusWidget   whether an object works (bit 28 of its record's status word) against
//                          whether its work is enabled (bit 29), a warning when they disagree,
//                          and a restart button that shows "Restarting..." for 5003 ms (divided
//                          by ULVO_TIME_SCALE) between beginRestart and endRestart; the owner
//                          does the restart on beginRestart
//   DiagnosticParameterStatusWidget  the live diagnostic value of a parameter, or the live state
//                          of an input, module or complex, in the state's colours with the time
//                          of the last event
// GUI thread only.
#include "core/model/describe.h"
#ifndef Q_MOC_RUN
#include "core/types/gid.h"
#endif

#include <QFrame>
#include <QWidget>

class QLabel;
class QMovie;
class QTimer;
class QToolButton;
class ValueEvent;
namespace controls {
class DiagnosticSource;
}

class DescribeStatusWidget : public QWidget {
    Q_OBJECT
public:
    explicit DescribeStatusWidget(QWidget* parent = nullptr);
    ~DescribeStatusWidget() override;

    std::uint32_t status() const { return m_status; }
    // Whether a restart is being shown (the dialogs read it).
    bool isRestarting() const { return m_restarting; }

    QLabel* warningLabel() const { return m_warning; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QLabel* restartImage() const { return m_restartImage; }
    QLabel* restartLabel() const { return m_restartLabel; }
    QToolButton* restartButton() const { return m_restartButton; }

signals:
    void beginRestart();
    void endRestart();

public slots:
    void setStatus(std::uint32_t status);

private slots:
    void restart();
    void restarted();

private:
    void refresh();

    std::uint32_t m_status = 0;
    bool m_restarting = false;
    QMovie* m_animation;
    QLabel* m_warning;
    QLabel* m_statusLabel;
    QLabel* m_restartImage;
    QLabel* m_restartLabel;
    QToolButton* m_restartButton;
};

class DiagnosticParameterStatusWidget : public QFrame {
    Q_OBJECT
public:
    explicit DiagnosticParameterStatusWidget(QWidget* parent = nullptr);
    ~DiagnosticParameterStatusWidget() override;

    QLabel* iconLabel() const { return m_icon; }
    QLabel* textLabel() const { return m_text; }
    // The background of a state: white moved one tenth of the way to the state's front colour.
    static QString stateStyleSheet(int stateCode);

public slots:
    void setGidParameter(GID_Par gid);
    void setGidInput(GID_Input gid);
    void dataChanged(ValueEvent event);

private:
    void waiting();

    controls::DiagnosticSource* m_source;
    QLabel* m_icon;
    QLabel* m_text;
};
