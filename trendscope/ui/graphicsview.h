#pragma once
// The drawing surface of one graphics panel: the graphs of one group over its time axis.
//
// Two grades of redraw. The scene (background split at the present moment, time grid, graphs) is
// rendered into the view's own 4-sample frame buffer only when it is dirty (a full redraw); every
// paint copies that buffer onto the widget's and draws the overlay over it (span text, zoom
// rectangle, markers, current-time and now lines, paint statistics). Signals that move only the
// overlay (the current time, a marker) cost one copy. The buffer is the view's own: the program's
// default surface format is never touched (the host made its QApplication before the plug-in
// loaded), and where the widget's buffer has another sample count the scene is resolved through
// a single-sample buffer first.
//
// The rendered scene is kept resolved in a plain buffer, so an overlay change copies plain pixels
// and resolves nothing. Only while a graph draws something antialiased (a logic graph's vertex
// markers) does the scene go through the 4-sample buffer; otherwise nothing in it is drawn with
// multisampling on, the samples of a pixel would all be equal, and it is painted straight into
// the plain buffer, the same pixels for a fraction of the work. A scroll that changed nothing else (same scale and origin, the whole view
// in the past, the grid on the same phase) moves the kept pixels by the scrolled columns and
// renders only the columns that came into view and the band of captions, which stay put on
// screen: the same painting clipped to those rectangles, so the pixels are those of a full render.
//
// Scene and overlay also draw on any painter (paintScene, paintOverlay, render): printing and
// image export show the views without OpenGL, and so do the drawing tests.
//
// Input (mouse, wheel, keys, menu, drags) turns into operations on the group and the model; the
// temporary modes (drag scrolling, zoom rectangle, animation) restore the mode they replaced.
// GUI thread only.
#include "trendscope/model/model.h"

#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPen>
#include <QPointer>

class QMimeData;
class QOpenGLFramebufferObject;
class QToolButton;

namespace trendscope {

class Component;
class Group;

class GraphicsView : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT
public:
    explicit GraphicsView(QWidget* parent = nullptr);
    ~GraphicsView() override;

    // Called once by the panel right after construction.
    void setGroup(Group* group);
    Group* group() const { return m_group; }
    Model* model() const;
    void setPanelHeight(int height);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The scene into `target` (a rectangle of the view's size) on any painter.
    void paintScene(QPainter* painter, const QRect& target);
    // The overlay over the widget's rectangle, then the paint statistics when the model shows them.
    void paintOverlay(QPainter* painter);
    // Scene and overlay at the painter's origin: what the screen shows.
    void paintPicture(QPainter* painter);
    // The same into an image of the view's size (raster; no OpenGL needed).
    QImage picture();

    // The animated change of the group's time range (500 ms, mode 13 meanwhile).
    void animateToRange(const TimeUlvoRange& target);

    QToolButton* closeButton() const { return m_closeButton; }
    bool isSceneDirty() const { return m_sceneDirty; }
    // How often the scene was rendered into the frame buffer and the buffer copied to the widget.
    int sceneRenders() const { return m_sceneRenders; }
    int blits() const { return m_blits; }
    // Of the scene renders, those that moved the kept scene and painted only what came into view.
    int partialSceneRenders() const { return m_partialRenders; }
    // Whether the last render went through the 4-sample buffer (a graph asked for antialiasing).
    bool lastRenderSmoothed() const { return m_lastSmoothed; }
    // The size of the buffer the scene is kept in (empty before the first render), and the samples
    // a pixel of the multisampled buffer that a smoothed scene is drawn in (0 until one was).
    QSize frameBufferSize() const;
    int frameBufferSamples() const;
    QRect zoomRect() const { return m_zoomRect; }
    bool isMarkerDragged() const { return m_markerDrag; }
    Component* pressedComponent() const { return m_pressed; }
    Component* hoveredComponent() const { return m_hovered; }
    ModeModel savedMode() const { return m_savedMode; }

    // The pen of the current-time line: red, dashed 2, 2, flat cap, cosmetic.
    const QPen& timeLinePen() const { return m_timeLinePen; }

    static constexpr int kAnimationMs = 500;
    static QString oscillographMimeType() { return QStringLiteral("application/ulvo:oscillograph"); }

public slots:
    void setCloseButtonEnabled(bool on);

signals:
    void enterDragParameter();
    void leaveDragParameter();

protected slots:
    void modeChanged(ModeModel mode);
    void scrolled(int dx, int dy);
    void currentTimeChanged();
    void markerTimeChanged();
    void scaleTimeChanged();
    void updateRange(TimeUlvoRange rangeUpdate);
    void showMarkersChanged(bool on);
    void markerChanged(int marker);
    void compCreated(Component* comp);
    void compRemoved(Component* comp);
    void compPropertyChanged();
    void compVisibleChanged();
    void compDataReady();
    void compHistoryDownloadChanged();
    void selectionChanged();
    void redraw(const QRect& rect);
    void redraw();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    void fullRedraw();
    // The scene with the graphs drawn over the columns `graphs` only (from the view's left), on a
    // target already cleared to `cleared` when that is valid.
    void paintScene(QPainter* painter, const QRect& target, int graphsLeft, int graphsWidth, const QColor& cleared);
    // The background colour a render may clear its buffer to; invalid when none may.
    QColor backgroundToClear() const;
    void renderScene();
    // Moves the kept scene by the pending scroll and renders what came into view; false where
    // only a full render is sure to show what the scene holds now.
    bool renderScrolledScene();
    // Renders the scene, or only the columns of `clip` when it is not null, into `plain`.
    void renderSceneInto(QOpenGLFramebufferObject* plain, const QRect& clip);
    bool isSceneSmoothed() const;
    static QOpenGLFramebufferObject* newPlainBuffer(const QSize& size);
    // The scene's state that decides whether kept pixels may be moved instead of painted anew.
    struct SceneKey {
        qint64 scale = 0;
        qint64 left = 0; // the time of the first column (the origin and offset move together)
        qint64 gridStep = 0;
        qint64 gridPhase = 0;
        int palette = -1;
        QSize size;
        bool wholePast = false;
    };
    SceneKey sceneKey() const;
    int captionBandWidth() const;
    void blitScene();
    void paintDiagnostics(QPainter* painter);
    QTransform flip() const;
    Component* componentAt(const QPoint& p) const;
    void startGraphDrag();
    bool isAnimating() const;
    // Graphs carried by a drag of graphs; the read stops at the first fault.
    static ComponentVector graphsOfDrag(const QMimeData* mime);
    bool acceptsGraphs(const ComponentVector& v) const;

    QToolButton* m_closeButton = nullptr;
    QPointer<Group> m_group;
    QPoint m_mousePos;
    QPoint m_pressPos;
    bool m_markerDrag = false;
    Component* m_pressed = nullptr;
    Component* m_hovered = nullptr;
    ModeModel m_savedMode = -1;
    QRect m_zoomRect;
    qint64 m_overlayMs = 0;
    qint64 m_sceneMs = 0;
    qint64 m_blitMs = 0;
    // The 4-sample buffer a scene with antialiased graphs is drawn in; made when first needed.
    QOpenGLFramebufferObject* m_fbo = nullptr;
    // The last rendered scene, resolved, and a second buffer that a scroll moves it into.
    QOpenGLFramebufferObject* m_kept = nullptr;
    QOpenGLFramebufferObject* m_spare = nullptr;
    SceneKey m_keptKey;
    // Columns scrolled since the kept scene was rendered, while nothing else made it stale.
    int m_pendingShift = 0;
    bool m_onlyScrolled = false;
    int m_partialRenders = 0;
    bool m_lastSmoothed = false;
    bool m_sceneDirty = true;
    QPen m_timeLinePen;
    int m_sceneRenders = 0;
    int m_blits = 0;
    bool m_glReady = false;
};

} // namespace trendscope
