// A desktop device for the service host's tests, "StationTestDesktop": a user tool with a window.
// When it opens it shows its window (titled by the local option /title, "Desktop" without one) on
// the host's GUI thread and reports that it works; when it closes, the window is closed and
// deleted there. Without an application instance (a host without a display) it cannot show a
// window and reports an error.
//
// What the window does is written, a line each, to "desktop-device.log" in the private temporary
// folder (ULVO_TEMP): "shown <title> visible=<0|1> <width>x<height>" from its show event and
// "closed <title>" from its close event, so that a test in another process can follow it.
#include "platform/mfc/cstring.h"
#include "runtime/components/components.h"
#include "runtime/components/iudevice.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

LONG g_instances = 0;

void note(const std::string& line)
{
    const char* folder = std::getenv("ULVO_TEMP");
    const std::string path = std::string(folder && *folder ? folder : "/tmp") + "/desktop-device.log";
    if (FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

class Panel : public QWidget {
public:
    explicit Panel(const QString& title)
    {
        setWindowTitle(title);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(title, this));
        resize(320, 200);
    }

protected:
    void showEvent(QShowEvent* e) override
    {
        QWidget::showEvent(e);
        note("shown " + windowTitle().toStdString() + " visible=" + (isVisible() ? "1" : "0") + " " +
             std::to_string(width()) + "x" + std::to_string(height()));
    }
    void closeEvent(QCloseEvent* e) override
    {
        note("closed " + windowTitle().toStdString());
        QWidget::closeEvent(e);
    }
};

// Runs `work` on the GUI thread and waits for it.
template <typename F>
void onGuiThread(F work)
{
    if (QThread::currentThread() == qApp->thread())
        work();
    else
        QMetaObject::invokeMethod(qApp, work, Qt::BlockingQueuedConnection);
}

class DesktopDevice : public IIUDeviceImp {
public:
    DesktopDevice(IUlvoUnknown* outer) : IIUDeviceImp(outer, "StationTestDesktop", &g_instances) {}
    int DeviceIsOpen() override { return m_Open.load(); }
    int DeviceIsInitialize() override { return m_Open.load(); }
    int ContinueOpenDevice() override
    {
        if (!qApp) {
            NtfOwner_Error(); // a user tool needs the application instance
            return 0;
        }
        CString title = "?";
        if (!GetLocalValue("title", title) || title.IsEmpty() || title == "?")
            title = "Desktop";
        const QString text = QString::fromLatin1(title.GetString());
        onGuiThread([this, text] {
            m_Panel = new Panel(text);
            m_Panel->setAttribute(Qt::WA_DeleteOnClose);
            m_Panel->show();
        });
        m_Open = 1;
        NtfOwner_Opened();
        return 1;
    }
    int Initialize() override
    {
        NtfOwner_Initialized();
        NtfOwner_Executing();
        return 1;
    }
    int CloseDevice() override
    {
        if (qApp)
            onGuiThread([this] {
                if (m_Panel)
                    m_Panel->close(); // deleted on close
            });
        m_Open = 0;
        return 1;
    }
    void OnDestroyObject() override { CloseDevice(); }
    void DeleteObject() override { delete this; }

private:
    std::atomic<int> m_Open{0};
    QPointer<Panel> m_Panel; // used on the GUI thread only
};

} // namespace

ULVO_CREATE_OBJECT_EXPORT
{
    if (clsid.CompareNoCase("StationTestDesktop") != 0)
        return 0;
    auto* device = new DesktopDevice(outer);
    device->AddRef();
    const int answer = device->QueryInterface(iid, out);
    device->Release();
    return answer;
}
