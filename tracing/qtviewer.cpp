#include "tracing/qtviewer.h"

#include "tracing/viewerframe.h"
#include "tracing/viewersettings.h"

#include "platform/ui/icons.h"
#include "platform/ui/imagelist.h"

#include <QCoreApplication>
#include <QImage>
#include <QSet>

namespace traceulvo {
namespace {

// The GUI side of one viewer. Touched only on the GUI thread; shared with the queued calls so it
// lives as long as any of them.
struct Channel {
    ViewerFrame* frame = nullptr;
};

// Channels whose window exists (GUI thread only).
QSet<Channel*>& liveChannels()
{
    static QSet<Channel*> channels;
    return channels;
}
bool g_routineAdded = false;

void dropWindow(Channel& channel);

// Runs while the application ends, before its windows go: deletes the viewers' windows.
void dropAllWindows()
{
    g_routineAdded = false;
    const QSet<Channel*> channels = liveChannels();
    for (Channel* channel : channels)
        dropWindow(*channel);
}

void dropWindow(Channel& channel)
{
    if (!channel.frame)
        return;
    ViewerFrame* frame = std::exchange(channel.frame, nullptr);
    liveChannels().remove(&channel);
    frame->dispose();
    if (liveChannels().isEmpty() && g_routineAdded) {
        qRemovePostRoutine(&dropAllWindows);
        g_routineAdded = false;
    }
}

void keepWindow(Channel& channel, ViewerFrame* frame)
{
    channel.frame = frame;
    liveChannels().insert(&channel);
    if (!g_routineAdded) {
        qAddPostRoutine(&dropAllWindows);
        g_routineAdded = true;
    }
}

// Queues `work` for the GUI thread; dropped when there is no application any more.
template <class F>
void toGui(F work)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void putDefaultPicture(HIMAGELIST images)
{
    if (!images)
        return;
    const QImage picture(QStringLiteral(":/traceulvo/page.png"));
    if (picture.isNull())
        return;
    if (HICON icon = win::createIcon(picture)) {
        ImageList_ReplaceIcon(images, 0, icon);
        DestroyIcon(icon);
    }
}

class QtViewer final : public IViewer {
public:
    QtViewer() : m_channel(std::make_shared<Channel>()) {}

    // A window nobody opened keeps no pages: a station has tens of thousands of them.
    bool pagesWhileHidden() const override { return false; }

    void attach(const ViewerAttach& frame, std::shared_ptr<const ViewerUpdate> all) override
    {
        // Before any page is drawn: the placeholder of image 0 becomes the page picture.
        putDefaultPicture(frame.pageImages);
        const QString keyPath = settingsKeyPath();
        toGui([channel = m_channel, frame, all = std::move(all), keyPath] {
            if (channel->frame)
                return;
            auto* window = new ViewerFrame(frame.frame, frame.pageImages, keyPath);
            keepWindow(*channel, window);
            window->attach(*all);
        });
    }

    void update(std::shared_ptr<const ViewerUpdate> changes) override
    {
        toGui([channel = m_channel, changes = std::move(changes)] {
            if (channel->frame)
                channel->frame->apply(*changes);
        });
    }

    void detach() override
    {
        toGui([channel = m_channel] { dropWindow(*channel); });
    }

private:
    std::shared_ptr<Channel> m_channel;
};

} // namespace

std::unique_ptr<IViewer> makeQtViewer() { return std::make_unique<QtViewer>(); }

QList<ViewerFrame*> viewerFrames()
{
    QList<ViewerFrame*> frames;
    for (Channel* channel : liveChannels())
        frames.append(channel->frame);
    return frames;
}

} // namespace traceulvo
