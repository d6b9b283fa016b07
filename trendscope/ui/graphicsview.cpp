#include "trendscope/ui/graphicsview.h"

#include "platform/clipboard/clipboard.h"
#include "platform/ui/clipboard.h"
#include "core/model/describeparametercontainer.h"
#include "trendscope/model/commands.h"
#include "trendscope/model/group.h"
#include "trendscope/model/timeaxis.h"
#include "trendscope/ui/tiplabel.h"
#include "trendscope/ui/uiresources.h"
#include "trendscope/ui/windowlink.h"

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QDebug>
#include <QDrag>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVector>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace trendscope {

namespace {

// Set files, the clipboard and drags of graphs all use one stream version.
constexpr int kStreamVersion = 17; // QDataStream::Qt_5_6

constexpr int kMinZoomSide = 10;

// The older tools' registered format of graphs, registered by name the first time it is asked
// for; the frame's paste shares the number.
UINT graphCompFormat()
{
    static const UINT format = RegisterClipboardFormatA("Ulvo/GraphComp");
    return format;
}

// The first grid line at or before `left`: a whole label step of the local clock.
qint64 gridStart(qint64 left, qint64 step)
{
    const qint64 localLeft = TimeUlvo(left).toLocal().value();
    return TimeUlvo((localLeft / step) * step).toUniversal().value();
}

// Columns along each edge of kept pixels painted again after a move: the last vertices and the
// joins at a scene's edge are drawn as they end there, not as they go on past it.
constexpr int kEdgeColumns = 4;

bool legacyGraphsOnClipboard()
{
    const UINT format = graphCompFormat();
    return format != 0 && IsClipboardFormatAvailable(format);
}

} // namespace

GraphicsView::GraphicsView(QWidget* parent) : QOpenGLWidget(parent)
{
    initUiResources();
    qRegisterMetaType<Group*>();
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("buttonClose"));
    m_closeButton->setToolTip(tr("Close graphics panel"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setStyleSheet(QStringLiteral(
        "QToolButton{ image: url(:/Resources/cross_normal.png); border: none;}"
        "QToolButton:hover{ image: url(:/Resources/cross_hover.png);}"
        "QToolButton:pressed{ image: url(:/Resources/cross_press.png);}"));
    m_closeButton->move(width() - m_closeButton->width(), 0);

    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHorizontalStretch(1);
    policy.setVerticalStretch(1);
    setSizePolicy(policy);
    setMinimumSize(0, 100);
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);

    // Only this widget's format: the program's default belongs to the host, whose
    // QApplication (and shared contexts) existed before this plug-in was loaded.
    // The graphs get their samples in the scene's own buffer; the widget's buffer stays plain,
    // because all that is drawn on it directly (text, the axis-aligned time lines and zoom
    // rectangle, markers drawn without antialiasing) looks the same without samples, and a
    // multisampled one cost each frame a copy of four samples a pixel and a second resolve
    // (about a third of a frame's time and 50 MB at 1920 x 1000). The copy onto it resolves.
    QSurfaceFormat format = QOpenGLWidget::format();
    format.setSamples(0);
    setFormat(format);
    // Every paint copies the whole kept scene over the widget's buffer: clearing it before each
    // paint (what the default behaviour does where buffers cannot be discarded, as in Mesa) is
    // work for nothing.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);

    m_timeLinePen = QPen(Qt::red);
    m_timeLinePen.setDashPattern({2, 2});
    m_timeLinePen.setCapStyle(Qt::FlatCap);
    m_timeLinePen.setWidth(0);

    // Queued: the group, its panel and this view go after the click has been handled.
    connect(m_closeButton, &QToolButton::clicked, this, [this] {
        if (m_group && model())
            QMetaObject::invokeMethod(model(), "slotRemoveGroup", Qt::QueuedConnection, Q_ARG(Group*, m_group.data()));
    });
}

GraphicsView::~GraphicsView()
{
    if (m_fbo || m_kept || m_spare) {
        // The buffers belong to the widget's context; without it they cannot be freed in GL.
        if (context())
            makeCurrent();
        delete m_fbo;
        delete m_kept;
        delete m_spare;
        if (context())
            doneCurrent();
    }
}

Model* GraphicsView::model() const { return m_group ? m_group->model() : nullptr; }

void GraphicsView::setGroup(Group* group)
{
    m_group = group;
    Model* m = model();
    if (!group || !m)
        return;
    connect(m, &Model::modeChanged, this, &GraphicsView::modeChanged);
    connect(m, &Model::currentTimeChanged, this, [this] { update(); });
    connect(m, &Model::selectionChanged, this, &GraphicsView::selectionChanged);
    connect(m, &Model::showMarkersChanged, this, &GraphicsView::showMarkersChanged);
    connect(m, &Model::compCreated, this, &GraphicsView::compCreated);
    connect(m, &Model::compToBeRemoved, this, &GraphicsView::compRemoved);
    connect(m, &Model::paletteChanged, this, qOverload<>(&GraphicsView::redraw));
    connect(group, &Group::scaleTimeChanged, this, &GraphicsView::scaleTimeChanged);
    connect(group, &Group::markerTimeChanged, this, &GraphicsView::markerTimeChanged);
    connect(group, &Group::scrolled, this, &GraphicsView::scrolled);
    connect(group, qOverload<TimeUlvoRange>(&Group::updateRange), this, &GraphicsView::updateRange);
    connect(group, &Group::markerChanged, this, &GraphicsView::markerChanged);
    setUpdatesEnabled(false);
    for (const ComponentPtr& c : group->components())
        compCreated(c.get());
    setUpdatesEnabled(true);
}

void GraphicsView::setPanelHeight(int height)
{
    if (m_group)
        m_group->setHeightPanel(height);
    updateGeometry();
}

QSize GraphicsView::sizeHint() const
{
    if (!m_group)
        return {100, 100};
    const ComponentVector& graphs = m_group->components();
    const int analog = graphs.selectAnalog(true).size();
    const int logic = graphs.selectLogic(true).size();
    const int fontHeight = QFontMetrics(QApplication::font()).height();
    return {100, std::max(m_group->heightPanel(), analog * (fontHeight + 5) + logic * textLineHeight())};
}

QSize GraphicsView::minimumSizeHint() const { return sizeHint(); }

// ---- redraw grades -------------------------------------------------------------------------

void GraphicsView::fullRedraw()
{
    m_sceneDirty = true;
    m_onlyScrolled = false;
    update();
}

void GraphicsView::setCloseButtonEnabled(bool on)
{
    m_closeButton->setVisible(on);
    m_closeButton->setEnabled(on);
}

void GraphicsView::modeChanged(ModeModel) { fullRedraw(); }
void GraphicsView::scrolled(int, int)
{
    // The kept scene may be moved only when nothing but scrolling changed since it was rendered.
    if (!m_sceneDirty)
        m_onlyScrolled = true;
    m_sceneDirty = true;
    update();
}
void GraphicsView::currentTimeChanged() { update(); }
void GraphicsView::markerTimeChanged() { fullRedraw(); }
void GraphicsView::scaleTimeChanged() { fullRedraw(); }
void GraphicsView::updateRange(TimeUlvoRange) {}
void GraphicsView::showMarkersChanged(bool) { fullRedraw(); }
void GraphicsView::markerChanged(int) { update(); }
void GraphicsView::selectionChanged() { fullRedraw(); }
void GraphicsView::compPropertyChanged() { fullRedraw(); }
void GraphicsView::compDataReady() { fullRedraw(); }

void GraphicsView::compCreated(Component* comp)
{
    if (!comp || !m_group || comp->group() != m_group)
        return;
    connect(comp, &Component::parameterDescribeChanged, this, &GraphicsView::compPropertyChanged);
    connect(comp, &Component::colorChanged, this, &GraphicsView::compPropertyChanged);
    connect(comp, &Component::showVertexChanged, this, &GraphicsView::compPropertyChanged);
    connect(comp, &Component::highlightChanged, this, &GraphicsView::compPropertyChanged);
    connect(comp, &Component::visibleChanged, this, &GraphicsView::compVisibleChanged);
    connect(comp, &Component::historyDownloadChanged, this, &GraphicsView::compHistoryDownloadChanged);
    updateGeometry();
    fullRedraw();
}

void GraphicsView::compRemoved(Component* comp)
{
    if (!comp || !m_group || comp->group() != m_group)
        return;
    if (m_pressed == comp)
        m_pressed = nullptr;
    if (m_hovered == comp)
        m_hovered = nullptr;
    comp->disconnect(this);
    updateGeometry();
    fullRedraw();
}

void GraphicsView::compVisibleChanged()
{
    auto* comp = qobject_cast<Component*>(sender());
    // A logic graph's lane takes height.
    if (comp && comp->kind() == Component::Kind::Logic)
        updateGeometry();
    fullRedraw();
}

void GraphicsView::compHistoryDownloadChanged()
{
    auto* comp = qobject_cast<Component*>(sender());
    if (comp && comp->isVisible())
        fullRedraw();
}

void GraphicsView::redraw(const QRect& rect)
{
    m_sceneDirty = true;
    m_onlyScrolled = false;
    if (rect.isEmpty())
        update();
    else
        update(rect);
}

void GraphicsView::redraw() { redraw(QRect()); }

// ---- drawing -------------------------------------------------------------------------------

void GraphicsView::paintScene(QPainter* painter, const QRect& target) { paintScene(painter, target, target.left(), target.width(), QColor()); }

QColor GraphicsView::backgroundToClear() const
{
    Model* m = model();
    if (!m_group || !m)
        return {};
    // The colour of the part right of the present moment, unless the whole view lies before it.
    // The clock only runs on, so the scene painted after this never finds the present further left.
    const qint64 scale = std::max<qint64>(1, m_group->scaleTime());
    const double n = double(TimeUlvo::systemTime().value() - m_group->origin().value()) / double(scale);
    const QColor c = n > double(m_group->pixelOffset() + width() - 1) ? m->palette()[0] : m->palette()[1];
    return c.alpha() == 255 ? c : QColor();
}

void GraphicsView::paintScene(QPainter* painter, const QRect& target, int graphsLeft, int graphsWidth, const QColor& cleared)
{
    Model* m = model();
    if (!m_group || !m)
        return;
    const auto& palette = m->palette();
    const qint64 scale = std::max<qint64>(1, m_group->scaleTime());
    const qint64 origin = m_group->origin().value();
    const int offset = m_group->pixelOffset();

    painter->save();
    painter->translate(-offset, 0);
    const QRect g = target.translated(offset, 0);

    // Left of the present moment the past colour, right of it the future one. A part in the
    // colour the target was cleared to is left as it is: the two parts share their edge, so
    // each pixel is one part's whichever is painted.
    const double n = double(TimeUlvo::systemTime().value() - origin) / double(scale);
    auto fill = [&](const QRectF& r, const QColor& c) {
        if (c != cleared)
            painter->fillRect(r, c);
    };
    if (n < g.left()) {
        fill(g, palette[1]);
    } else if (n > g.right()) {
        fill(g, palette[0]);
    } else {
        const QRectF gf(g);
        fill(QRectF(gf.left(), gf.top(), n - gf.left(), gf.height()), palette[0]);
        fill(QRectF(n, gf.top(), gf.right() + 1 - n, gf.height()), palette[1]);
    }

    // The grid at whole label steps of the local clock.
    const qint64 step = m_group->labelStep();
    if (step > 0) {
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(palette[2], 0));
        painter->setBrush(Qt::NoBrush);
        qint64 t = gridStart(origin + qint64(g.left()) * scale, step);
        const qint64 t1 = origin + qint64(g.right()) * scale + step;
        QPainterPath grid;
        // Bounded: a view is at most some thousands of columns wide and a step is at least one
        // label width of columns, so this walks a few hundred lines at most.
        for (int guard = 0; t < t1 && guard < 100000; t += step, ++guard) {
            const double x = double(t - origin) / double(scale);
            grid.moveTo(x, g.top());
            grid.lineTo(x, g.bottom());
        }
        painter->drawPath(grid);
    }

    // Graphs with y growing upwards.
    painter->save();
    const int h = target.height();
    painter->setTransform(QTransform(1, 0, 0, -1, 0, h), true);
    const QRect graphs = QRect(graphsLeft, target.top(), graphsWidth, target.height()).translated(offset, 0);
    m_group->paintComponents(painter, QTransform(1, 0, 0, -1, 0, h).mapRect(graphs));
    painter->restore();
    painter->restore();
}

void GraphicsView::paintOverlay(QPainter* painter)
{
    Model* m = model();
    if (!m_group || !m)
        return;
    const auto& palette = m->palette();
    const ModeModel mode = m->mode();
    const QRect w = rect();

    painter->save();
    // The span: with fastened time only the bottom panel shows it.
    const QList<Group*> groups = m->groupList();
    if (!(m->fastenTime() && !groups.isEmpty() && groups.last() != m_group.data())) {
        const QString span = m_group->viewSpan().toString();
        QRect box = painter->fontMetrics().boundingRect(span);
        box.moveBottomRight(w.bottomRight());
        box.translate(-3, -3);
        painter->setTransform(QTransform());
        painter->setPen(palette[3]);
        painter->drawText(box.bottomLeft() + QPoint(1, 0), span);
    }

    if (mode == Model::kZoomRectMode && m_group->isCurrent() && !m_zoomRect.isNull()) {
        const QColor base = m_zoomRect.isValid() ? QColor(51, 153, 255) : QColor(255, 153, 51);
        auto soft = [](int c) { return std::min(255, c / 2 + 110); };
        QColor fill(soft(base.red()), soft(base.green()), soft(base.blue()), 64);
        painter->setTransform(QTransform());
        painter->setPen(base.darker(120));
        painter->setBrush(fill);
        painter->drawRect(m_zoomRect.normalized());
    }

    if (m->showMarkers())
        m_group->markers().paint(painter, w);

    if (mode != Model::kAnimationMode) {
        const qint64 scale = std::max<qint64>(1, m_group->scaleTime());
        const qint64 origin = m_group->origin().value();
        const int offset = m_group->pixelOffset();
        painter->setTransform(QTransform::fromTranslate(-offset, 0));
        const QRect g = w.translated(offset, 0);
        if (!m_markerDrag) {
            const double x = double(m->currentTime().value() - origin) / double(scale);
            if (g.left() <= x && x <= g.right()) {
                painter->setPen(m_timeLinePen);
                painter->drawLine(QLineF(x, g.top(), x, g.bottom()));
            }
        }
        if (mode != Model::kFollowMode && m_group->isNowVisible()) {
            const double x = double(TimeUlvo::systemTime().value() - origin) / double(scale);
            if (g.left() <= x && x <= g.right()) {
                painter->setPen(QPen(palette[3], 0, Qt::DotLine));
                painter->drawLine(QLineF(x, g.top(), x, g.bottom()));
            }
        }
    }
    painter->restore();
    if (m->paintStatistics())
        paintDiagnostics(painter);
}

void GraphicsView::paintDiagnostics(QPainter* painter)
{
    Model* m = model();
    const QString text = QStringLiteral("paint %1 ms").arg(m_overlayMs) + QStringLiteral("\nfbo paint %1 ms").arg(m_sceneMs) +
                         QStringLiteral("\nfbo blit %1 ms").arg(m_blitMs) + QStringLiteral("\n") +
                         QStringLiteral("\npos x: %1").arg(m_group->markerPoint().x()) +
                         QStringLiteral("\npos y: %1").arg(m_group->markerPoint().y()) + QStringLiteral("\n") +
                         QStringLiteral("\norigin pos %1").arg(m_group->pixelOffset()) +
                         QStringLiteral("\norigin time %1").arg(m_group->origin().toString(QStringLiteral("hh:mm:ss.zzz")));
    painter->save();
    painter->setTransform(QTransform());
    const QRect box = painter->fontMetrics().boundingRect(QRect(10, 10, 0, 0), Qt::AlignLeft | Qt::AlignTop, text).adjusted(-3, -3, 3, 3);
    QColor fill = m->palette()[0];
    fill.setAlphaF(0.75);
    painter->setBrush(fill);
    painter->setPen(m->paletteNumber() == 1 ? fill.lighter(110) : fill.darker(110));
    painter->drawRect(box);
    painter->setPen(Qt::black);
    painter->drawText(box.adjusted(3, 3, -3, -3), Qt::AlignLeft | Qt::AlignTop, text);
    painter->restore();
}

void GraphicsView::paintPicture(QPainter* painter)
{
    paintScene(painter, QRect(QPoint(0, 0), size()));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    paintOverlay(painter);
    painter->restore();
}

QImage GraphicsView::picture()
{
    QImage image(size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font());
    paintPicture(&painter);
    return image;
}

QSize GraphicsView::frameBufferSize() const { return m_kept ? m_kept->size() : QSize(); }
int GraphicsView::frameBufferSamples() const { return m_fbo ? m_fbo->format().samples() : 0; }

void GraphicsView::initializeGL()
{
    initializeOpenGLFunctions();
    m_glReady = true;
    if (!QOpenGLFramebufferObject::hasOpenGLFramebufferObjects())
        qWarning("OpenGL GL_EXT_framebuffer_object extension is not present on this system");
    if (!QOpenGLFramebufferObject::hasOpenGLFramebufferBlit())
        qWarning("OpenGL GL_EXT_framebuffer_blit extension is not present on this system");
}

void GraphicsView::resizeGL(int, int)
{
    m_sceneDirty = true;
    m_onlyScrolled = false;
}

GraphicsView::SceneKey GraphicsView::sceneKey() const
{
    SceneKey k;
    Model* m = model();
    if (!m_group || !m)
        return k;
    k.scale = std::max<qint64>(1, m_group->scaleTime());
    k.left = m_group->origin().value() + qint64(m_group->pixelOffset()) * k.scale;
    k.palette = m->paletteNumber();
    k.size = size();
    k.gridStep = m_group->labelStep();
    if (k.gridStep > 0) {
        const qint64 t = gridStart(k.left, k.gridStep);
        k.gridPhase = ((t % k.gridStep) + k.gridStep) % k.gridStep;
    }
    // The present moment right of the last column: one background colour, and no graph reaches
    // the present, whose end moves with the clock.
    const double n = double(TimeUlvo::systemTime().value() - k.left) / double(k.scale);
    k.wholePast = n > double(k.size.width() + 1);
    return k;
}

int GraphicsView::captionBandWidth() const
{
    // Captions are drawn at fixed places on screen, from x = 5, bold when highlighted or selected.
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const QFontMetrics plain(QApplication::font());
    int width = 0;
    for (const ComponentPtr& c : m_group->components()) {
        if (!c->isVisible())
            continue;
        const QString text = c->captionWithDownload();
        width = std::max({width, metrics.horizontalAdvance(text), plain.horizontalAdvance(text)});
    }
    return width == 0 ? 0 : 5 + width + 2 * kEdgeColumns;
}

QOpenGLFramebufferObject* GraphicsView::newPlainBuffer(const QSize& size)
{
    // With a stencil: the scene may be painted straight into it, and the painter fills paths
    // and clips through the stencil.
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    return new QOpenGLFramebufferObject(size, format);
}

bool GraphicsView::isSceneSmoothed() const
{
    if (!m_group)
        return false;
    for (const ComponentPtr& c : m_group->components())
        if (c->isVisible() && c->isDrawnSmoothed())
            return true;
    return false;
}

void GraphicsView::renderSceneInto(QOpenGLFramebufferObject* plain, const QRect& clip)
{
    // Unless a graph asks for antialiasing nothing of the scene is drawn with multisampling on,
    // and a multisampled buffer then holds in every sample what a plain one holds in the pixel:
    // painting straight into the plain buffer gives the same pixels and spares a frame the
    // filling of four samples a pixel and their resolve.
    const bool smooth = isSceneSmoothed();
    m_lastSmoothed = smooth;
    if (smooth && (!m_fbo || m_fbo->size() != plain->size())) {
        // Four samples a pixel with their depth and stencil: eight times the plain buffer's
        // memory, made only once a graph asks for it.
        QOpenGLFramebufferObjectFormat format;
        format.setSamples(4);
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        delete m_fbo;
        m_fbo = new QOpenGLFramebufferObject(plain->size(), format);
        qDebug() << "Construct QOpenGLFramebufferObject" << plain->size();
    }
    QOpenGLFramebufferObject* target = smooth ? m_fbo : plain;
    const QRect view(QPoint(0, 0), size());
    target->bind();
    // The background's main colour laid by a clear: Mesa's software renderer clears a buffer
    // several times faster than it fills it with a rectangle of the view's size.
    const QColor cleared = backgroundToClear();
    if (cleared.isValid()) {
        if (!clip.isNull()) {
            // GL's rows run from the bottom; a clear stays inside the scissor.
            glEnable(GL_SCISSOR_TEST);
            glScissor(clip.left(), target->height() - 1 - clip.bottom(), clip.width(), clip.height());
        }
        glClearColor(cleared.redF(), cleared.greenF(), cleared.blueF(), 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    {
        QOpenGLPaintDevice device(target->size());
        device.setDevicePixelRatio(devicePixelRatioF());
        QPainter painter(&device);
        painter.setFont(font());
        if (clip.isNull()) {
            paintScene(&painter, view, view.left(), view.width(), cleared);
        } else {
            // The scene painted with only these columns let through. Background and grid are
            // laid out over the whole view as in a full render; the graphs walk only these
            // columns and a margin on their inner side, where they begin or end as at a scene's
            // edge (at the view's own edges as in a full render), so inside the columns their
            // lines are those of a full render.
            painter.setClipRect(clip);
            const int graphsLeft = std::max(0, clip.left() - 2 * kEdgeColumns);
            const int graphsRight = std::min(view.right(), clip.right() + 2 * kEdgeColumns);
            paintScene(&painter, view, graphsLeft, graphsRight - graphsLeft + 1, cleared);
        }
    }
    target->release();
    if (smooth) {
        // The painter's rows run from the top, the buffer blit's from the bottom.
        const QRect r = clip.isNull() ? QRect(QPoint(0, 0), m_fbo->size())
                                      : QRect(clip.left(), m_fbo->height() - 1 - clip.bottom(), clip.width(), clip.height());
        QOpenGLFramebufferObject::blitFramebuffer(plain, r, m_fbo, r, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
}

bool GraphicsView::renderScrolledScene()
{
    if (!m_onlyScrolled || !m_kept || !m_group || devicePixelRatioF() != 1.0)
        return false;
    const SceneKey now = sceneKey();
    const SceneKey& was = m_keptKey;
    if (!now.wholePast || !was.wholePast || now.scale != was.scale || now.palette != was.palette || now.size != was.size ||
        now.gridStep != was.gridStep || now.gridPhase != was.gridPhase)
        return false;
    // The shift in columns between the two left edges (a scroll past the origin's step moves the
    // origin and the offset together, and the scene is the same).
    const qint64 moved = was.left - now.left;
    const int w = now.size.width();
    const int h = now.size.height();
    if (moved == 0 || moved % now.scale != 0 || moved / now.scale >= w || moved / now.scale <= -w)
        return false;
    const int shift = int(moved / now.scale); // content moves right when the left edge's time falls
    // Painted anew: at the left the band of captions (where they stand now and where the move
    // carried the old ones) and the scene's new left edge; at the right its new right edge; on the
    // side the scene moved from, the columns that came into view and the old edge beside them.
    const int left = std::max(captionBandWidth(), kEdgeColumns) + std::max(shift, 0) + kEdgeColumns;
    const int right = kEdgeColumns + std::max(-shift, 0) + kEdgeColumns;
    if (left + right >= w / 2)
        return false;

    // The kept pixels moved by the scrolled columns (GL's buffers count rows from the bottom, and
    // the move is horizontal only).
    if (!m_spare || m_spare->size() != m_kept->size()) {
        delete m_spare;
        m_spare = newPlainBuffer(m_kept->size());
    }
    const QRect from = shift > 0 ? QRect(0, 0, w - shift, h) : QRect(-shift, 0, w + shift, h);
    QOpenGLFramebufferObject::blitFramebuffer(m_spare, from.translated(shift, 0), m_kept, from, GL_COLOR_BUFFER_BIT, GL_NEAREST);

    const QRect fresh[] = {QRect(0, 0, left, h), QRect(w - right, 0, right, h)};
    for (const QRect& r : fresh)
        if (!r.isEmpty())
            renderSceneInto(m_spare, r);
    std::swap(m_kept, m_spare);
    m_keptKey = now;
    ++m_partialRenders;
    return true;
}

void GraphicsView::renderScene()
{
    QOpenGLContext* ctx = context();
    if (!ctx || !ctx->isValid() || !m_sceneDirty)
        return;
    const QSize size = this->size() * devicePixelRatioF();
    if (m_kept && m_kept->size() != size) {
        makeCurrent();
        delete m_fbo;
        m_fbo = nullptr;
        delete m_kept;
        m_kept = nullptr;
        delete m_spare;
        m_spare = nullptr;
    }
    QElapsedTimer watch;
    watch.start();
    makeCurrent();
    if (!renderScrolledScene()) {
        const SceneKey key = sceneKey();
        if (!m_kept)
            m_kept = newPlainBuffer(size);
        renderSceneInto(m_kept, QRect());
        m_keptKey = key;
    }
    m_sceneMs = watch.elapsed();
    m_sceneDirty = false;
    m_onlyScrolled = false;
    ++m_sceneRenders;
}

void GraphicsView::blitScene()
{
    if (!m_kept)
        return;
    QElapsedTimer watch;
    watch.start();
    const GLuint target = defaultFramebufferObject();
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    // The kept scene is plain: it copies onto the widget's buffer whatever its sample count.
    const QRect r(QPoint(0, 0), m_kept->size());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_kept->handle());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    QOpenGLContext::currentContext()->extraFunctions()->glBlitFramebuffer(r.left(), r.top(), r.right() + 1, r.bottom() + 1, r.left(), r.top(),
                                                                           r.right() + 1, r.bottom() + 1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    (void)glGetError();
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    m_blitMs = watch.elapsed();
    ++m_blits;
}

void GraphicsView::paintGL()
{
    renderScene();
    blitScene();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QElapsedTimer watch;
    watch.start();
    painter.save();
    Model* m = model();
    const bool statistics = m && m->paintStatistics();
    if (m)
        m->setPaintStatistics(false);
    paintOverlay(&painter);
    if (m)
        m->setPaintStatistics(statistics);
    painter.restore();
    m_overlayMs = watch.elapsed();
    if (statistics)
        paintDiagnostics(&painter);
}

void GraphicsView::resizeEvent(QResizeEvent* event)
{
    QOpenGLWidget::resizeEvent(event);
    if (m_group) {
        m_group->setViewSize(size());
        if (isVisible()) {
            MarkerSet markers = m_group->markers();
            markers.place(0, width());
            m_group->setMarkers(markers);
        }
    }
    m_closeButton->move(rect().right() - m_closeButton->width(), 0);
    // Without an OpenGL context (no display) resizeGL never comes: the scene is stale all the same.
    m_sceneDirty = true;
    m_onlyScrolled = false;
}

// ---- interaction ---------------------------------------------------------------------------

QTransform GraphicsView::flip() const { return QTransform(1, 0, 0, -1, 0, height()); }

Component* GraphicsView::componentAt(const QPoint& p) const { return m_group ? m_group->componentAt(p, flip()) : nullptr; }

bool GraphicsView::isAnimating() const { return model() && model()->mode() == Model::kAnimationMode; }

void GraphicsView::mousePressEvent(QMouseEvent* event)
{
    Model* m = model();
    if (!m || isAnimating())
        return;
    m_group->makeCurrent();
    m_mousePos = m_pressPos = event->pos();
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        if (m->showMarkers()) {
            const int hit = m_group->markers().markerAt(rect(), m_mousePos);
            if (hit != m_group->markers().current) {
                m_group->setMarker(hit);
                update();
            }
            if (hit >= 0) {
                m_savedMode = m->mode();
                setCursor(Qt::ClosedHandCursor);
                m_markerDrag = true;
                event->accept();
                return;
            }
        }
        m_pressed = componentAt(m_mousePos);
        if (m_pressed) {
            m->setCurrentComponent(m_pressed);
            m_pressed->setHighlight(true);
        } else if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier && m->mode() != Model::kFollowMode) {
            m_savedMode = m->mode();
            setCursor(Qt::ClosedHandCursor);
            m->setMode(Model::kDragMode);
        }
    }
    event->accept();
}

void GraphicsView::mouseMoveEvent(QMouseEvent* event)
{
    Model* m = model();
    if (!m || isAnimating())
        return;
    m_mousePos = event->pos();
    const ModeModel mode = m->mode();
    if (mode == Model::kStandingMode || mode == Model::kZoomRectMode)
        m_group->moveMarkerTo(m_mousePos);
    if (m_markerDrag && m_group->markers().current >= 0)
        m->setMarkerPosition(m_group->markers().current, m_mousePos.x());
    if ((mode == Model::kStandingMode || mode == Model::kFollowMode) && event->buttons() == Qt::NoButton) {
        const int hit = m->showMarkers() ? m_group->markers().markerAt(rect(), m_mousePos) : -1;
        if (m->showMarkers() && hit != m_group->markers().current) {
            m_group->setMarker(hit);
            update();
        }
        if (hit >= 0) {
            setCursor(Qt::ClosedHandCursor);
            m_savedMode = mode;
        } else {
            m_hovered = componentAt(m_mousePos);
            if (m_hovered) {
                setCursor(Qt::PointingHandCursor);
            } else {
                unsetCursor();
                TipLabel::showText(event->globalPos(), QString(), this);
            }
        }
    }
    switch (mode) {
    case Model::kZoomRectMode:
        m_zoomRect = QRect(m_pressPos, m_mousePos);
        update();
        break;
    case Model::kStandingMode:
    case Model::kFollowMode:
        if ((event->buttons() & (Qt::LeftButton | Qt::MiddleButton)) &&
            (m_mousePos - m_pressPos).manhattanLength() > QApplication::startDragDistance()) {
            if (m_pressed && (event->buttons() & Qt::LeftButton)) {
                m_pressed->setHighlight(false);
                startGraphDrag();
                m_pressed = nullptr;
            } else if (!m_pressed && (event->modifiers() == Qt::ControlModifier || (event->buttons() & Qt::MiddleButton))) {
                m_savedMode = mode == Model::kFollowMode ? Model::kStandingMode : mode;
                m->setMode(Model::kZoomRectMode);
                m_zoomRect = QRect(m_pressPos, m_mousePos);
                update();
            }
        }
        break;
    case Model::kDragMode:
        m->scroll(m_mousePos.x() - m_pressPos.x(), 0);
        m_pressPos = m_mousePos;
        break;
    default:
        break;
    }
    event->accept();
}

void GraphicsView::startGraphDrag()
{
    ComponentVector v;
    v.append(ComponentPtr(m_pressed));
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        v.store(out);
    }
    auto* mime = new QMimeData;
    mime->setData(oscillographMimeType(), bytes);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setHotSpot(m_mousePos);
    // The graph may go while the drag runs (its group removed by a drop elsewhere): keep it.
    ComponentPtr graph(m_pressed);
    QPointer<Group> group = m_group;
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction);
    Model* m = model();
    if (action == Qt::MoveAction && group && m && group->components().containsComponent(graph.get())) {
        ComponentVector gone;
        gone.append(graph);
        auto* cmd = new CmdDestroyComp(group, gone);
        cmd->AddRef();
        m->execute(cmd);
        cmd->Release();
    }
}

void GraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
    Model* m = model();
    if (!m || isAnimating())
        return;
    m_mousePos = event->pos();
    unsetCursor();
    bool restore = true;
    if (m->mode() == Model::kZoomRectMode) {
        const bool zoomIn = m_zoomRect.isValid();
        const QRect s = m_zoomRect.normalized() & rect();
        if (s.width() < kMinZoomSide || s.height() < kMinZoomSide) {
            TipLabel::showText(event->globalPos(), tr("The area of a select is the very small"), this);
        } else if (zoomIn) {
            if (m_group->isMinScale()) {
                TipLabel::showText(event->globalPos(), tr("The time axis is not stretched more"), this);
            } else {
                const int offset = m_group->pixelOffset();
                animateToRange(m_group->rangeOfPixels(s.left() + offset, s.right() + offset));
                restore = false;
            }
        } else {
            if (m_group->isMaxScale()) {
                TipLabel::showText(event->globalPos(), tr("The time axis is not compressed more"), this);
            } else {
                const QRect w = rect();
                const double k = double(w.width()) / double(s.width());
                const int e = roundPixels(k * (s.left() - w.left()));
                const int g = roundPixels(k * w.width());
                const int offset = m_group->pixelOffset();
                animateToRange(m_group->rangeOfPixels(w.left() - e + offset, w.left() + g - e + offset));
                restore = false;
            }
        }
        m_zoomRect = QRect();
        update();
    }
    if (m_markerDrag) {
        m_markerDrag = false;
        m_group->setMarker(-1);
        update();
    }
    if (restore && m_savedMode != -1) {
        const ModeModel saved = m_savedMode;
        m_savedMode = -1;
        m->setMode(saved);
    }
    if (m_pressed) {
        m_pressed->setHighlight(false);
        m_pressed = nullptr;
    }
    event->accept();
}

void GraphicsView::animateToRange(const TimeUlvoRange& target)
{
    Model* m = model();
    if (!m || !m_group)
        return;
    registerAxisTypes();
    m->setMode(Model::kAnimationMode);
    if (m->fastenTime()) {
        for (Group* g : m->groupList())
            g->setMarkerX(0);
    } else {
        m_group->setMarkerX(0);
    }
    auto* animation = new QPropertyAnimation(m_group.data(), "rangeTime", m_group.data());
    animation->setDuration(kAnimationMs);
    animation->setEasingCurve(QEasingCurve::Linear);
    animation->setStartValue(QVariant::fromValue(m_group->visibleRange()));
    animation->setEndValue(QVariant::fromValue(target));
    QPointer<GraphicsView> self(this);
    connect(animation, &QPropertyAnimation::finished, this, [this] {
        Model* m = model();
        if (m && m_savedMode != -1) {
            const ModeModel saved = m_savedMode;
            m_savedMode = -1;
            m->setMode(saved);
        }
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void GraphicsView::wheelEvent(QWheelEvent* event)
{
    Model* m = model();
    if (!m)
        return;
    m_group->makeCurrent();
    if (event->angleDelta().y() > 0) {
        if (m_group->isMinScale())
            TipLabel::showText(event->globalPosition().toPoint(), tr("The time axis is not stretched more"), this);
        else
            m->zoomInTime();
    } else {
        if (m_group->isMaxScale())
            TipLabel::showText(event->globalPosition().toPoint(), tr("The time axis is not compressed more"), this);
        else
            m->zoomOutTime();
    }
    event->accept();
}

void GraphicsView::keyPressEvent(QKeyEvent* event)
{
    Model* m = model();
    if (m && m->mode() == Model::kStandingMode && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        int step = event->isAutoRepeat() ? 5 : 1;
        if (event->key() == Qt::Key_Right)
            step = -step;
        if (m->fastenTime())
            m->scroll(step, 0);
        else
            m_group->scroll(step, 0);
    }
    event->accept();
}

void GraphicsView::leaveEvent(QEvent* event)
{
    if (m_group && m_group->markers().current >= 0) {
        m_group->setMarker(-1);
        fullRedraw();
    }
    TipLabel::showText(QCursor::pos(), QString(), this);
    QOpenGLWidget::leaveEvent(event);
}

bool GraphicsView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && m_hovered)
        TipLabel::showText(QCursor::pos(), m_hovered->toolTip(true), this);
    return QOpenGLWidget::event(event);
}

void GraphicsView::contextMenuEvent(QContextMenuEvent* event)
{
    Model* m = model();
    if (!m)
        return;
    Component* c = componentAt(event->pos());
    if (c)
        m->selectComponent(c);
    else
        m->clearSelection();
    m->setCurrentComponent(c);
    const ValuesWindow* window = findMainWindow(this);
    if (!window)
        return;
    QMenu menu;
    addWindowActions(&menu, window, {"actionCopy", "actionCut", "actionPaste", "actionDelete", "", "actionPropertyParameter", "actionProperty"});
    menu.exec(event->globalPos());
}

ComponentVector GraphicsView::graphsOfDrag(const QMimeData* mime)
{
    ComponentVector v;
    QDataStream in(mime->data(oscillographMimeType()));
    in.setVersion(kStreamVersion);
    v.restore(in);
    if (in.status() != QDataStream::Ok)
        return {};
    return v;
}

bool GraphicsView::acceptsGraphs(const ComponentVector& v) const
{
    if (v.isEmpty() || !m_group)
        return false;
    for (const ComponentPtr& c : v)
        if (!c || m_group->components().findByGid(c->gid()))
            return false;
    return true;
}

void GraphicsView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!m_group || !model())
        return;
    m_group->makeCurrent();
    const QMimeData* mime = event->mimeData();
    if (mime->hasFormat(oscillographMimeType())) {
        if (acceptsGraphs(graphsOfDrag(mime)))
            event->acceptProposedAction();
        return;
    }
    // A drag of the older tools announces its graphs on the clipboard; only a drag that says so.
    if (legacyGraphsOnClipboard() && mime->hasFormat(win::clipboardMimeType(graphCompFormat()))) {
        event->acceptProposedAction();
        return;
    }
    DescribeParameterContainer parameters;
    if (Clipboard::putListParameterFromMimeData(mime, parameters) < 0)
        return;
    for (int i = 0; i < parameters.size(); ++i) {
        const DescribeParameter p = parameters.at(i);
        if (!p.isAnalog() && !p.isDiscrete())
            return;
    }
    event->acceptProposedAction();
    emit enterDragParameter();
}

void GraphicsView::dragLeaveEvent(QDragLeaveEvent* event)
{
    emit leaveDragParameter();
    QOpenGLWidget::dragLeaveEvent(event);
}

void GraphicsView::dropEvent(QDropEvent* event)
{
    Model* m = model();
    if (!m_group || !m)
        return;
    m_group->makeCurrent();
    const QMimeData* mime = event->mimeData();
    if (mime->hasFormat(oscillographMimeType())) {
        const ComponentVector v = graphsOfDrag(mime);
        if (acceptsGraphs(v))
            m->createComponents(m_group, v);
    } else if (legacyGraphsOnClipboard() && mime->hasFormat(win::clipboardMimeType(graphCompFormat()))) {
        if (QAction* paste = windowActionOf(this, "actionPaste"))
            paste->trigger();
    } else {
        // The parameters the drag carries, under the one rule of every tool that takes them.
        DescribeParameterContainer parameters;
        if (Clipboard::putListParameterFromMimeData(mime, parameters) > 0) {
            QList<DescribeParameter> kept;
            for (int i = 0; i < parameters.size(); ++i)
                kept.append(parameters.at(i));
            QList<DescribeParameter*> list;
            for (DescribeParameter& p : kept)
                list.append(&p);
            m->appendParameters(m_group, list);
        }
    }
    emit leaveDragParameter();
    event->acceptProposedAction();
}

} // namespace trendscope
