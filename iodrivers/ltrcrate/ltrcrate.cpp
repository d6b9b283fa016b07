/*
 * Drives one crate through the LTR server with two ltrapi records: m_control talks to the server
 * itself, m_crate to the crate. begin() opens the control channel and asks for the connection,
 * poll() watches the server's list and keeps the crate's entry in m_entry, endWait() closes the
 * control channel, and finish() opens the crate with the serial number from that entry. So
 * finish() depends on a poll() that returned Connected. The server address and port live in
 * m_crate and are copied to m_control by begin(), so they have to be set before it.
 */
#include "iodrivers/ltrcrate/ltrcrate.h"

#include "iodrivers/core/tracecolors.h"

#include <arpa/inet.h>

#include <QThread>

#include <chrono>
#include <cstring>

namespace ltrcrate {

namespace {

bool parseAddress(const QString& text, quint32* address)
{
    in_addr a{};
    if (::inet_pton(AF_INET, text.trimmed().toLatin1().constData(), &a) != 1)
        return false;
    *address = ntohl(a.s_addr);
    return true;
}

QString dotted(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4").arg(address >> 24).arg((address >> 16) & 0xFF).arg((address >> 8) & 0xFF).arg(address & 0xFF);
}

} // namespace

LtrCrate::LtrCrate()
{
    LTR_Init(&m_crate);
    LTR_Init(&m_control);
}

LtrCrate::~LtrCrate() { close(); }

bool LtrCrate::setServerAddress(const QString& text) { return parseAddress(text, &m_crate.saddr); }

bool LtrCrate::setCrateAddress(const QString& text)
{
    if (!parseAddress(text, &m_crateAddress))
        return false;
    m_crateText = text.trimmed();
    return true;
}

QString LtrCrate::serverText() const { return QStringLiteral("%1:%2").arg(dotted(m_crate.saddr)).arg(m_crate.sport); }

// strnlen stops at 16 because a serial number that fills the field has no terminating zero.
QByteArray LtrCrate::crateSerial() const { return QByteArray(m_entry.serial_number, int(strnlen(m_entry.serial_number, 16))); }

int LtrCrate::slotCount(int type) { return type == 31 ? 2 : type == 21 ? 1 : 16; }

QString LtrCrate::statusText(int status)
{
    switch (status) {
    case 0: return QStringLiteral("Отключен");
    case 1: return QStringLiteral("Подключение");
    case 2: return QStringLiteral("Подключен");
    case 3: return QStringLiteral("Ошибка");
    default: return QStringLiteral("Неизвестный статус");
    }
}

QString LtrCrate::typeText(int type)
{
    switch (type) {
    case 10: return QStringLiteral("Крейт LTR-U-8/16");
    case 21: return QStringLiteral("Крейт LTR-U-1");
    case 30: return QStringLiteral("Крейт LTR-EU-8/16");
    case 31: return QStringLiteral("Крейт LTR-EU-2");
    default: return QStringLiteral("Неизвестный тип крейта");
    }
}

QString LtrCrate::interfaceText(int interface)
{
    switch (interface) {
    case 1: return QStringLiteral("Подключение по USB");
    case 2: return QStringLiteral("Подключение по TCP/IP");
    default: return QStringLiteral("Неизвестный тип подключения");
    }
}

void LtrCrate::apiError(int code) const { iotrace::error(m_page, QString::fromLocal8Bit(LTR_GetErrorString(code))); }

bool LtrCrate::begin()
{
    iotrace::info(m_page, QStringLiteral("Подготовка LTR_Server %1 к работе...").arg(serverText()));
    // Closing and initialising again lets begin() be repeated after an earlier attempt. LTR_Init
    // resets the whole record, which is why the address and port are copied in again below.
    LTR_Close(&m_control);
    LTR_Init(&m_control);
    std::memset(m_control.csn, 0, sizeof m_control.csn);
    // The 15 bytes are the name without its terminator; the memset above supplies that.
    std::memcpy(m_control.csn, "#SERVER_CONTROL", 15);
    m_control.saddr = m_crate.saddr;
    m_control.sport = m_crate.sport;
    m_control.cc = 0;
    int rc = LTR_Open(&m_control);
    // A busy control channel is only a warning: the channel is usable, so the preparation goes on.
    // Any other code ends it.
    if (rc == LTR_WARNING_CONTROL_CHANNEL_BUSY) {
        iotrace::warning(m_page, QStringLiteral("Канал обмена с LTR_Server уже открыт и кто-то с ним работает"));
    } else if (rc != LTR_OK) {
        apiError(rc);
        LTR_Close(&m_control);
        return false;
    }
    quint32 version = 0;
    rc = LTR_GetServerVersion(&m_control, &version);
    if (rc != LTR_OK) {
        apiError(rc);
        endWait();
        return false;
    }
    // The version holds one part per byte, highest first: 0x01020304 prints as 1.2.3.4.
    iotrace::info(m_page, QStringLiteral("Версия LtrServer %1.%2.%3.%4.")
                              .arg(version >> 24).arg((version >> 16) & 0xFF).arg((version >> 8) & 0xFF).arg(version & 0xFF));
    LTR_SetIPCrateDiscoveryMode(&m_control, 1, 1, 1);
    iotrace::info(m_page, QStringLiteral("Поиск крейта %1 в конфигурации LTR_Server...").arg(m_crateText));
    TIPCRATE_ENTRY entries[kListSize];
    quint32 found = 0, returned = 0;
    rc = LTR_GetListOfIPCrates(&m_control, kListSize, 0, 0, &found, &returned, entries);
    if (rc != LTR_OK) {
        apiError(rc);
        endWait();
        return false;
    }
    bool listed = false;
    // Both limits are needed: only `returned` entries were filled in, and the array has no more
    // than kListSize.
    for (quint32 i = 0; i < returned && i < quint32(kListSize); ++i)
        listed = listed || entries[i].ip_addr == m_crateAddress;
    if (listed) {
        iotrace::info(m_page, QStringLiteral("Крейт %1 в LTR_Server найден.").arg(m_crateText));
    } else {
        iotrace::warning(m_page, QStringLiteral("Крейт %1 в LTR_Server не найден. Добавляю...").arg(m_crateText));
        rc = LTR_AddIPCrate(&m_control, m_crateAddress, 1, 1);
        if (rc != LTR_OK)
            apiError(rc);
    }
    // A failure to add or connect the crate is traced but does not fail begin(): poll() decides
    // from the server's list whether the crate came up. After true the control channel stays open
    // for poll(), so the caller has to finish with endWait().
    rc = LTR_ConnectIPCrate(&m_control, m_crateAddress);
    if (rc != LTR_OK)
        apiError(rc);
    return true;
}

// Makes one request and never sleeps. A crate missing from the list counts as Pending, just like
// one still connecting, so the time limit is the caller's job.
LtrCrate::Wait LtrCrate::poll()
{
    TIPCRATE_ENTRY entries[kListSize];
    quint32 found = 0, returned = 0;
    const int rc = LTR_GetListOfIPCrates(&m_control, kListSize, 0, 0, &found, &returned, entries);
    if (rc != LTR_OK) {
        apiError(rc);
        return Wait::Failed;
    }
    for (quint32 i = 0; i < returned && i < quint32(kListSize); ++i) {
        if (entries[i].ip_addr != m_crateAddress || entries[i].status == 1)
            continue;
        // The entry is kept before its status is judged; finish() and crateSerial() read the
        // serial number from it.
        m_entry = entries[i];
        if (m_entry.status == 2)
            return Wait::Connected;
        iotrace::error(m_page, QStringLiteral("Статус крейта: %1").arg(statusText(m_entry.status)));
        return Wait::Failed;
    }
    return Wait::Pending;
}

void LtrCrate::endWait() { LTR_Close(&m_control); }

bool LtrCrate::finish()
{
    iotrace::info(m_page, QStringLiteral("Открытие канала обмена с крейтом %1 на LtrServer %2...").arg(m_crateText, serverText()));
    // The same csn field that named the control channel in begin() here selects the crate by its
    // serial number.
    std::memset(m_crate.csn, 0, sizeof m_crate.csn);
    std::memcpy(m_crate.csn, m_entry.serial_number, sizeof m_crate.csn);
    m_crate.cc = 0;
    int rc = LTR_Open(&m_crate);
    if (rc != LTR_OK) {
        apiError(rc);
        return false;
    }
    rc = LTR_GetCrateInfo(&m_crate, &m_info);
    if (rc != LTR_OK) {
        apiError(rc);
        LTR_Close(&m_crate);
        return false;
    }
    iotrace::info(m_page, QStringLiteral("%1 (%2), серийный номер: %3...")
                              .arg(typeText(m_info.CrateType), interfaceText(m_info.CrateInterface),
                                   QString::fromLatin1(crateSerial())));
    rc = LTR_GetCrateModules(&m_crate, m_modules.data());
    if (rc != LTR_OK) {
        apiError(rc);
        return false;
    }
    iotrace::info(m_page, QStringLiteral("Список модулей установленных в крейт:"));
    const int listed = slotCount(m_info.CrateType);
    for (int i = 0; i < listed; ++i) {
        const QString slot = QString::asprintf("   <slot %0.2d>: ", i + 1);
        if (!m_page)
            continue;
        // Zero marks an empty slot. Otherwise the low byte is shown as the module's number: 0x0B0B
        // prints mid=11.
        if (m_modules[i] == 0)
            m_page->trace(slot, QStringLiteral("пустой"), iotrace::kWarning);
        else
            m_page->trace(slot, QStringLiteral("mid=%1").arg(m_modules[i] & 0xFF), iotrace::rgb(0, 0, 0));
    }
    // The crate stays usable without second marks, so a failure here is traced and the opening
    // still succeeds.
    rc = LTR_StartSecondMark(&m_crate, 5);
    if (rc != LTR_OK)
        apiError(rc);
    iotrace::info(m_page, QStringLiteral("Крейт успешно открыт."));
    return true;
}

bool LtrCrate::open(int waitMs, int settleMs)
{
    if (!begin())
        return false;
    // The steady clock keeps the limit right when the system time is changed. The first poll comes
    // before the test, so even waitMs = 0 asks the server once; the default 60000 ms allows about
    // 120 polls.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    Wait w = poll();
    while (w == Wait::Pending && std::chrono::steady_clock::now() < end) {
        QThread::msleep(500);
        w = poll();
    }
    // Closed before the result is looked at, so the control channel does not stay open after a
    // timeout or a failure.
    endWait();
    if (w != Wait::Connected)
        return false;
    QThread::msleep(static_cast<unsigned long>(settleMs));
    return finish();
}

void LtrCrate::close()
{
    LTR_Close(&m_control);
    LTR_Close(&m_crate);
}

bool LtrCrate::serverVersionOk()
{
    // The version itself is discarded: a successful answer over the crate's own channel shows that
    // the connection still works.
    quint32 version = 0;
    return LTR_GetServerVersion(&m_crate, &version) == LTR_OK;
}

} // namespace ltrcrate
