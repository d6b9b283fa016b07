#pragma once
// What the main frame's window on the GUI thread shows of the frame on the device thread: the
// title, the menu bar with its states, the map's tool bar, the status bar's panes and its
// history-load progress, the tab strip of the map sets and the map-set pane's tree. The frame
// sends one after every change; the window posts the user's commands back as WM_COMMAND.
#include "condition_map/menus.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

namespace cmap {

struct FrameSnapshot {
    struct Pane {
        int id = 0;
        QString text;
        int width = 0; // characters
    };

    QString title;
    MenuTree menus;
    MenuTree toolBar; // items in order; separators as in the resource
    QString idleText; // the status bar's simple text ("Ожидание")
    // Shown in the status bar when the window opens, and whenever it changes, when commands are
    // grey for the level of access held: the lowest level that would offer some of them and the
    // level held; empty when no command is grey for its level.
    QString levelNote;
    std::vector<Pane> panes;
    // Pane 204: the progress of history loading.
    bool progressVisible = false;
    int progressPercent = 0;
    QString progressText;
    QColor progressBar;
    QColor progressBack;
    // Pane 205: the activity icon (1001..1008, 0 none) beside the received size.
    int receivedIcon = 0;
    // The widgets of the space's views (made on the GUI thread by those views): the tab strip of
    // the map sets (rebar band 1, shown with more than one set) and the tree of the active set.
    QPointer<QWidget> strip;
    bool stripShown = false;
    QPointer<QWidget> tree;
    QString paneCaption;
    bool paneVisible = true;
};

} // namespace cmap
