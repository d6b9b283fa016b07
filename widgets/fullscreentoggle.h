#pragma once
// A main window's full-screen command, one for every tool: trigger() makes the window full screen,
// or gives it back the state it had before (maximized or normal); every change of the window's
// state calls `follow`, so that the command's action says where its next trigger goes.
// The window owns the toggle as a member (no parent): gone with the window's own members, it is
// never called while the window's base classes are destroyed. GUI thread only.
#include <QEvent>
#include <QMainWindow>
#include <QObject>

#include <functional>
#include <utility>

class FullScreenToggle : public QObject {
public:
    FullScreenToggle(QMainWindow* window, std::function<void()> follow) : m_window(window), m_follow(std::move(follow))
    {
        window->installEventFilter(this);
    }

    void trigger()
    {
        if (m_window->isFullScreen()) {
            if (m_wasMaximized)
                m_window->showMaximized();
            else
                m_window->showNormal();
        } else {
            m_wasMaximized = m_window->isMaximized();
            m_window->showFullScreen();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::WindowStateChange)
            m_follow();
        return QObject::eventFilter(watched, event);
    }

private:
    QMainWindow* m_window;
    std::function<void()> m_follow;
    bool m_wasMaximized = false;
};
