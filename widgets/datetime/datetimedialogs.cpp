#include "widgets/datetime/datetimedialogs.h"

#include "core/types/timeulvo.h"
#include "core/types/stringconvert.h"
#include "platform/win/sync.h"
#include "platform/winmsg/winmsg.h"
#include "widgets/datetime/clockctrl.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

namespace WTL {

namespace {

constexpr qint64 TicksPerSecond = 10000000;
constexpr qint64 SecondsFrom1601To1970 = 11644473600LL;

bool haveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

bool onGuiThread() { return haveWidgets() && QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Runs `work` on the GUI thread and waits for it, serving the messages sent to this thread
// meanwhile (never its posted ones: they wait for the answer, as behind a modal dialog of the
// caller's own). False when it could not run.
bool runOnGuiWaiting(std::function<void()> work)
{
    if (!haveWidgets())
        return false;
    if (onGuiThread()) {
        work();
        return true;
    }
    struct Wait {
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::atomic<bool> ran{false};
        ~Wait() { CloseHandle(event); }
    };
    // Signals the wait when the queued call goes, whether it ran or was dropped.
    struct Finisher {
        explicit Finisher(std::shared_ptr<Wait> w) : wait(std::move(w)) {}
        ~Finisher() { SetEvent(wait->event); }
        Finisher(const Finisher&) = delete;
        Finisher& operator=(const Finisher&) = delete;
        std::shared_ptr<Wait> wait;
    };
    auto wait = std::make_shared<Wait>();
    {
        auto finisher = std::make_shared<Finisher>(wait);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [finisher, work = std::move(work)] {
                work();
                finisher->wait->ran = true;
            },
            Qt::QueuedConnection);
    }
    for (;;) {
        const DWORD woke = MsgWaitForMultipleObjects(1, &wait->event, FALSE, INFINITE, QS_SENDMESSAGE);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED)
            break;
        MSG msg;
        // Peeking serves the messages sent to this thread; nothing posted is taken.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    return wait->ran;
}

} // namespace

QDateTime ticksAsFields(const CTimeUlvo& ticks)
{
    const qint64 ms = ticks.m_Ticks / 10000 - SecondsFrom1601To1970 * 1000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

CTimeUlvo fieldsAsTicks(const QDateTime& fields)
{
    QDateTime utc(fields.date(), fields.time(), Qt::UTC);
    return CTimeUlvo((utc.toMSecsSinceEpoch() + SecondsFrom1601To1970 * 1000) * 10000);
}

CTimeUlvo CDialogChooseDateTimeBase::getDateTime(const CTimeUlvo& time, Choose kind, bool* ok)
{
    std::unique_ptr<CDialogChooseDateTimeBase> dialog;
    if (kind == ChooseDate)
        dialog = std::make_unique<CDialogChooseDate>(time);
    else if (kind == ChooseTime)
        dialog = std::make_unique<CDialogChooseTime>(time);
    else
        dialog = std::make_unique<CDialogChooseDateTime>(time);
    const bool chosen = dialog->DoModal();
    if (ok)
        *ok = chosen;
    return chosen ? dialog->m_time : time;
}

bool CDialogChooseDateTimeBase::run(int templateId)
{
    CTimeUlvo local;
    m_time.AsLocal(local);
    bool accepted = false;
    CTimeUlvo chosen = local;
    const bool ran = runOnGuiWaiting([&accepted, &chosen, templateId, local] {
        // The owner window may go while the dialog runs, taking the dialog with it.
        QPointer<CDlgDateTimeChoose> dialog = new CDlgDateTimeChoose(templateId, local, QApplication::activeWindow());
        accepted = dialog->exec() == QDialog::Accepted && dialog;
        if (dialog) {
            chosen = dialog->workingTime();
            delete dialog.data();
        }
    });
    if (!ran)
        return false;
    CTimeUlvo universal;
    chosen.AsUniversal(universal);
    m_time = universal;
    return accepted;
}

CDlgDateTimeChoose::CDlgDateTimeChoose(int templateId, const CTimeUlvo& localTime, QWidget* parent)
    : QDialog(parent), m_template(templateId), m_working(localTime)
{
    const QDateTime fields = ticksAsFields(localTime);
    m_clock = new CClockCtrl(this);
    m_clock->setObjectName(QStringLiteral("clock3000"));
    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("calendar3001"));
    m_calendar->setGridVisible(false);
    m_season = new QLabel(this);
    m_season->setObjectName(QStringLiteral("season3002"));
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgDateTimeChoose::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgDateTimeChoose::reject);

    auto nowRow = [this] {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Сейчас:"), this));
        m_now = new QLabel(QStringLiteral("00:00:00"), this);
        m_now->setObjectName(QStringLiteral("now1000"));
        row->addWidget(m_now, 1);
        return row;
    };

    auto* layout = new QGridLayout(this);
    switch (templateId) {
    case 11503: // date only
        setWindowTitle(QStringLiteral("Дата"));
        layout->addWidget(m_calendar, 0, 0);
        m_season->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_season, 1, 0);
        layout->addWidget(buttons, 2, 0);
        m_clock->hide();
        break;
    case 11502: // time only
        setWindowTitle(QStringLiteral("Время"));
        m_clock->setMinimumSize(180, 165);
        layout->addWidget(m_clock, 0, 0);
        layout->addLayout(nowRow(), 1, 0);
        layout->addWidget(m_season, 2, 0);
        layout->addWidget(buttons, 3, 0);
        m_calendar->hide();
        break;
    default: {
        setWindowTitle(QStringLiteral("Дата/Время"));
        auto* timeBox = new QGroupBox(QStringLiteral("Время"), this);
        auto* timeLayout = new QVBoxLayout(timeBox);
        m_clock->setMinimumSize(195, 170);
        timeLayout->addWidget(m_clock);
        auto* dateBox = new QGroupBox(QStringLiteral("Дата"), this);
        auto* dateLayout = new QVBoxLayout(dateBox);
        dateLayout->addWidget(m_calendar);
        layout->addWidget(timeBox, 0, 0);
        layout->addWidget(dateBox, 0, 1);
        layout->addLayout(nowRow(), 1, 0);
        layout->addWidget(m_season, 1, 1);
        layout->addWidget(buttons, 2, 0, 1, 2);
        break;
    }
    }

    m_calendar->setSelectedDate(fields.date());
    m_clock->setTime(fields.time().hour(), fields.time().minute(), fields.time().second());
    QPalette palette = m_calendar->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    m_calendar->setPalette(palette);
    refreshSeason();

    connect(m_clock, &CClockCtrl::timeChanged, this, [this] {
        takeFromControls();
        refreshSeason();
    });
    connect(m_calendar, &QCalendarWidget::selectionChanged, this, [this] {
        takeFromControls();
        refreshSeason();
    });
    // A double click on a date acts as OK.
    connect(m_calendar, &QCalendarWidget::activated, this, &CDlgDateTimeChoose::accept);

    m_timer = startTimer(500);
    adjustSize();
    if (parent)
        move(parent->geometry().center() - rect().center());
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

CDlgDateTimeChoose::~CDlgDateTimeChoose() = default;

void CDlgDateTimeChoose::takeFromControls()
{
    const ClockHands& hands = m_clock->hands();
    const QDateTime fields(m_calendar->selectedDate(), QTime(hands.hour(), hands.minute(), hands.second()), Qt::UTC);
    m_working = fieldsAsTicks(fields);
}

QString CDlgDateTimeChoose::seasonText() const { return m_season->text(); }

void CDlgDateTimeChoose::refreshSeason()
{
    // The zone's name is taken at the process's first summer test: make sure there was one.
    (void)m_working.LocalIsSummer();
    const char* text = m_working.LocalIsTime();
    m_season->setText(TextCodecWindows1251::instance()->toUnicode(text ? text : "", -1));
}

void CDlgDateTimeChoose::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer) {
        QDialog::timerEvent(event);
        return;
    }
    if (m_now)
        m_now->setText(TimeUlvo::systemTime().toQDateTime().toLocalTime().toString(QStringLiteral("hh:mm:ss")));
}

void CDlgDateTimeChoose::accept()
{
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
    takeFromControls();
    refreshSeason();
    QDialog::accept();
}

void CDlgDateTimeChoose::reject()
{
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
    takeFromControls();
    refreshSeason();
    QDialog::reject();
}

} // namespace WTL
