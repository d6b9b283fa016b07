#pragma once
// LtrCrate: one crate reached through the LTR server (ltrapi): the preparation of the server over
// its control channel (version, discovery mode, the list of network crates, adding and
// connecting the crate), then the crate's own channel, its information and its modules.
//
// The opening runs in phases so that the device thread never waits inside it: begin() asks the
// server to connect the crate and keeps the control channel open; poll() reads the server's list
// once (the caller repeats it every 500 ms until the crate is connected or gives up); endWait()
// closes the control channel; finish() opens the crate's channel once the crate settled. open()
// runs them all in a row, blocking, for callers without a timer.
//
// Every ltrapi error is traced with the API's own text on the page given. Threads: one at a time
// (the device thread).
#include "platform/ltr/ltrapi.h"

#include "tracing/itracepage.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace ltrcrate {

class LtrCrate {
public:
    enum class Wait { Pending, Connected, Failed };
    static constexpr int kListSize = 16;

    LtrCrate();
    ~LtrCrate();
    LtrCrate(const LtrCrate&) = delete;
    LtrCrate& operator=(const LtrCrate&) = delete;

    void setTracer(ulvo::TracePagePtr page) { m_page = std::move(page); }
    // A dotted-decimal address; false (nothing changed) for another text.
    bool setServerAddress(const QString& text);
    void setServerPort(quint16 port) { m_crate.sport = port; }
    // A dotted-decimal address; false for another text.
    bool setCrateAddress(const QString& text);

    bool begin();
    Wait poll();
    void endWait();
    bool finish();
    // begin, poll every 500 ms for at most `waitMs`, endWait, a pause of `settleMs`, finish.
    bool open(int waitMs = 60000, int settleMs = 2000);
    // Closes the crate's channel (and a control channel still open).
    void close();
    bool isOpen() const { return m_crate.handle > 0; }
    bool serverVersionOk();

    QString serverText() const;
    const QString& crateAddress() const { return m_crateText; }
    quint32 serverAddress() const { return m_crate.saddr; }
    quint16 serverPort() const { return m_crate.sport; }
    // The crate's serial number as the server listed it (at most 16 characters).
    QByteArray crateSerial() const;
    int crateType() const { return m_info.CrateType; }
    const std::array<quint16, LTR_MODULES_PER_CRATE>& moduleIds() const { return m_modules; }
    // The slots listed for a crate type: 1 for type 21, 2 for type 31, else 16.
    static int slotCount(int type);
    static QString statusText(int status);
    static QString typeText(int type);
    static QString interfaceText(int interface);

private:
    void apiError(int code) const;

    ulvo::TracePagePtr m_page;
    TLTR m_crate{};
    TLTR m_control{};
    QString m_crateText;
    quint32 m_crateAddress = 0;
    TIPCRATE_ENTRY m_entry{};
    TLTR_CRATE_INFO m_info{};
    std::array<quint16, LTR_MODULES_PER_CRATE> m_modules{};
};

} // namespace ltrcrate
