#pragma once
// The views of a space and of a root model, and their controllers.
//
// Threads: a view and its controller belong to the thread that owns the space (the viewer's
// device thread); they observe the space or the root model there. Their widgets live on the GUI
// thread and show snapshots that the view sends after every command it hears (4097-4109); what
// the user does in a widget (a selection, a click, a menu command, a drop) is posted back to the
// space's thread and carried out there by the controller, which checks the level of access as the
// command states do (editing above level 0; 520 and 522 for administrators, level 4).
//
//   phm::SpaceView strip;                  // or SpaceViewExt: tabs show live states and blink
//   strip.Create(parentWidget, &space);    // on the space's thread
//   ... strip.Widget() goes into a layout of the GUI thread ...
//   strip.Destroy();                       // before the space goes
#include "modelspace_mfc/model/uniqueid.h"
#include "platform/win/wintypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWidget;

PHM_BEGIN_NAMESPACE

class Space;
class RootModel;
class Model;

// What a widget shows of a model.
struct PHM_API ViewNode {
    UniqueId id;
    std::string name; // UTF-8
    int image = 0;
    std::uint16_t state = 0; // code in bits 0-4, blink 0x40
    std::vector<ViewNode> children;
};

// The commands of the space's menus: carried out on the space's thread, refused (false) when the
// level of access or the settings do not allow them.
class PHM_API SpaceController {
public:
    explicit SpaceController(Space* space) : m_space(space) {}
    // 500-507, 520-522 on the active root model (or none); 508 does nothing.
    bool OnCommand(UINT id);

private:
    Space* m_space;
};

class PHM_API RootModelController {
public:
    RootModelController(Space* space, RootModel* root) : m_space(space), m_root(root) {}
    // 510-517 on the root model's active model. Answers whether the command ran.
    bool OnCommand(UINT id);
    // Moves `dragged` under `target`: only for administrators with Ctrl held, and only to a model
    // that is neither the dragged one, inside it, nor its present parent. The clipboard is left
    // alone. Answers whether the model moved.
    bool OnDrop(const UniqueId& dragged, const UniqueId& target, bool ctrl);

private:
    Space* m_space;
    RootModel* m_root;
};

class SpaceViewPrivate;

class PHM_API SpaceView {
public:
    SpaceView();
    virtual ~SpaceView();
    SpaceView(const SpaceView&) = delete;
    SpaceView& operator=(const SpaceView&) = delete;

    // Observes the space and makes the tab strip (on the GUI thread, under `parent`); nonzero
    // when the strip exists.
    int Create(QWidget* parent, Space* space);
    void Destroy();
    // The strip (GUI thread).
    QWidget* Widget() const;
    SpaceController* Controller() const;

    // What the strip was last sent: the root models in the space's order and the selected one.
    const std::vector<ViewNode>& Tabs() const;
    const UniqueId& Selected() const;

protected:
    explicit SpaceView(bool extended);

private:
    std::unique_ptr<SpaceViewPrivate> d;
};

// Tabs with the live state of their root models; a blinking state blinks at 500 ms.
class PHM_API SpaceViewExt : public SpaceView {
public:
    SpaceViewExt();
};

class RootModelViewPrivate;

class PHM_API RootModelView {
public:
    RootModelView();
    virtual ~RootModelView();
    RootModelView(const RootModelView&) = delete;
    RootModelView& operator=(const RootModelView&) = delete;

    int Create(RootModel* root, QWidget* parent);
    void Destroy();
    QWidget* Widget() const;
    RootModelController* Controller() const;

    // What the tree was last sent: the root model with its tree, and the selected model.
    const ViewNode& Tree() const;
    const UniqueId& Selected() const;

protected:
    explicit RootModelView(bool extended);

private:
    std::unique_ptr<RootModelViewPrivate> d;
};

// State icons beside the models; blinking ones blink at 500 ms.
class PHM_API RootModelViewExt : public RootModelView {
public:
    RootModelViewExt();
};

PHM_END_NAMESPACE
