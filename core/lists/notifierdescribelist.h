#pragma once
// The receiver of a list component's notifications on the Qt side (NotifierDescribeList): a QObject
// that owns a hidden message-only window of the thread that made it. The data server posts its
// batches of list events to that window (base message codeMsg() + 13, the batch in lParam); the
// notifier takes each batch over from the data server, re-emits every event, front to back, as
// one signal naming the list (the word the list registered: its DescribeList address) and the
// item index, and frees the batch.
//
//   event code  13, 17  record appended, or entered the view   listRecordAppend
//               14      record changed                          listRecordChanged
//               15, 16  record deleted, or left the view        listRecordDeleted
//               18      list opened                             listOpened
//               19      list closed                             listClosed
//   other codes are skipped and counted (one error line on the common trace page per batch).
//
// Threads: the window and the signals belong to the thread that made the notifier, which must run
// a message loop (a Qt event loop serves it too). Signals are emitted directly from the window
// procedure, one per event, in the order the data server queued them.
#include "core/ulvocore_api.h"
#ifndef Q_MOC_RUN
#include "platform/win/wintypes.h"
#endif

#include <QObject>

#include <memory>

class DescribeList;
class NotifierDescribeListPrivate;

class ULVOCORE_API NotifierDescribeList : public QObject {
    Q_OBJECT
public:
    explicit NotifierDescribeList(QObject* parent = nullptr);
    ~NotifierDescribeList() override;

    // The base message the lists register with their component (1024).
    static unsigned int codeMsg();
    // The hidden window (null when it could not be made).
    HWND hWnd() const;
    // Told by a receiver, while it handles an event of a batch, that the list's item at `index` left
    // the list (the items after it moved down one place): the later events of the same batch for
    // that list come with their indexes moved as well, since the batch was made before.
    void itemReleased(const DescribeList* list, UINT index);

signals:
    void listOpened(DescribeList* list, UINT index);
    void listClosed(DescribeList* list, UINT index);
    void listRecordAppend(DescribeList* list, UINT index);
    void listRecordChanged(DescribeList* list, UINT index);
    void listRecordDeleted(DescribeList* list, UINT index);

private:
    friend class NotifierDescribeListPrivate;
    std::unique_ptr<NotifierDescribeListPrivate> m_d;
};
