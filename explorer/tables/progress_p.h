#pragma once
// The progress of an operation over a list of records (deletion, reserve): a title-only window
// over the main window that stays on top, with a "Break" button, shown only for more than 9
// records. Not part of the tables' interface.
#include <QProgressDialog>

class QString;

class RecordProgress {
public:
    RecordProgress(const QString& title, const QString& format, int count);
    ~RecordProgress();
    RecordProgress(const RecordProgress&) = delete;
    RecordProgress& operator=(const RecordProgress&) = delete;

    // Shows the record's name; false once the user has pressed "Break".
    bool next(const QString& name);
    // One record done: the bar advances and pending events are served.
    void done();

private:
    QProgressDialog m_dialog;
    int m_done = 0;
};
