#pragma once
// The watcher of one record (DescribeWatcher): a list object over the record's owner list that
// holds that record alone and emits describeChanged() whenever the data server reports a change
// of it. listOpened, listClosed, describeAboutToBeRemoved and describeRemoved of the base tell
// when the list opens or closes and when the record goes away.
//
// The list is created on the next pass of the creating thread's event loop, not in the
// constructor (a watcher destroyed before does nothing at all); a watcher of a null handle stays
// inert. updateDescribe() writes the watched record back through the watcher's list.
#include "core/lists/describelistobject.h"
#include "core/model/describe.h"
#include "core/ulvocore_api.h"

class ULVOCORE_API DescribeWatcher : public DescribeListObject {
    Q_OBJECT
public:
    explicit DescribeWatcher(const Describe& describe, QObject* parent = nullptr);
    ~DescribeWatcher() override;

    const Describe& describe() const { return m_describe; }

public slots:
    bool updateDescribe();

signals:
    void describeChanged();

protected:
    void notifyDescribeChanged(unsigned int index, const Describe& d) override;

private:
    void start();

    Describe m_describe;
};
