#pragma once
// IoComplexList, IoModuleList, IoInputList: one driver object per record of a level, made through
// the driver's factories (IoDriverDevice::createComplex, IoComplexBase::createModule,
// IoModuleBase::createInput), following the configuration afterwards (records appended later get
// objects, records about to be removed lose theirs) and destroyed on demand (clear).
//
// Every record gets its object, also a disabled one (bound, not started; the level's "disabled"
// message is traced). The list keeps the object of each record under a key that it writes into
// the record's item word, so that a removal finds its object.
//
// Threads: the device thread: the list objects deliver their signals there.
#include "core/lists/describecomplexlist.h"
#include "core/lists/describeinputlist.h"
#include "core/lists/describemodulelist.h"

#include <QList>
#include <QObject>

#include <algorithm>
#include <vector>

class IoDriverDevice;
class IoComplexBase;
class IoModuleBase;
class IoInputBase;

class MyDescribeComplexListObject : public DescribeComplexListObject {
    Q_OBJECT
public:
    using DescribeComplexListObject::DescribeComplexListObject;
};
class MyDescribeModuleListObject : public DescribeModuleListObject {
    Q_OBJECT
public:
    using DescribeModuleListObject::DescribeModuleListObject;
};
class MyDescribeInputListObject : public DescribeInputListObject {
    Q_OBJECT
public:
    using DescribeInputListObject::DescribeInputListObject;
};

// What the three containers share: the objects in record order and their keys.
template <class Object>
class IoObjectSet {
public:
    const QList<Object*>& objects() const { return m_objects; }
    int count() const { return m_objects.size(); }

protected:
    // Room for `more` objects, made once instead of by growing.
    void reserveMore(int more)
    {
        m_objects.reserve(m_objects.size() + more);
        m_keys.reserve(m_keys.size() + static_cast<std::size_t>(more));
    }
    unsigned keep(Object* object)
    {
        m_objects.append(object);
        const unsigned key = m_nextKey++;
        m_keys.push_back(key);
        return key;
    }
    Object* take(unsigned key)
    {
        // Keys are handed out in increasing order and kept beside their objects, so the keys
        // stay sorted and a key's place is its object's place.
        const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
        if (it == m_keys.end() || *it != key)
            return nullptr;
        const auto index = it - m_keys.begin();
        Object* object = m_objects.takeAt(static_cast<int>(index));
        m_keys.erase(it);
        return object;
    }
    // Unbinds (when bound) and deletes the object kept under `key`; an unknown key does nothing.
    void dispose(unsigned key) { dispose(take(key)); }
    // The same for every object.
    void disposeAll()
    {
        const QList<Object*> all = m_objects;
        m_objects.clear();
        m_keys.clear();
        for (Object* object : all)
            dispose(object);
    }

private:
    static void dispose(Object* object)
    {
        if (!object)
            return;
        if (object->isBound())
            object->destroy();
        delete object;
    }

    QList<Object*> m_objects;
    std::vector<unsigned> m_keys; // the key of each object of m_objects, at the same place
    unsigned m_nextKey = 1;
};

// The set of a level's objects that follows its list object: the objects of the records it is
// given, of records appended later, and the removal of a record's object.
template <class Object, class ListObject>
class IoListedSet : public IoObjectSet<Object> {
protected:
    explicit IoListedSet(ListObject* list) : m_list(list) {}

    // Follows the list object on the owner's thread: a record appended later goes to
    // `onAppended(index, record)`, a record about to be removed loses its object.
    template <class OnAppended>
    void follow(QObject* owner, OnAppended onAppended)
    {
        QObject::connect(m_list, &ListObject::describeAppended, owner, onAppended, Qt::DirectConnection);
        QObject::connect(
            m_list, &DescribeListObject::describeAboutToBeRemoved, owner,
            [this](UINT index) { this->dispose(m_list->itemDataUINT(static_cast<int>(index))); }, Qt::DirectConnection);
    }
    // Every record of `records` gets its object (`append` answers the key written into its item
    // word); then the list object follows the configuration from them.
    template <class Records, class Append>
    void adopt(Records& records, Append append)
    {
        for (int i = 0; i < records.count(); ++i)
            records.setItemData(i, append(records.at(i)));
        if (records.isCreated())
            m_list->attach(records);
    }
    // A record appended later: its object's key goes into its item word.
    void appended(UINT index, unsigned key) { m_list->setItemData(static_cast<int>(index), key); }
    // Stops following the configuration; every object goes.
    void stopFollowing()
    {
        m_list->release();
        this->disposeAll();
    }

private:
    ListObject* m_list;
};

class IoComplexList : public QObject, public IoListedSet<IoComplexBase, MyDescribeComplexListObject> {
    Q_OBJECT
public:
    // A child of the device.
    explicit IoComplexList(IoDriverDevice* device);
    ~IoComplexList() override;

    // The complexes bound to the device (list filter: the complex record's device word).
    void create(IoDriverDevice* device);
    // Stops following the configuration, destroys and deletes every complex.
    void clear();

private:
    unsigned append(const DescribeComplex& record);

    IoDriverDevice* m_device = nullptr;
};

class IoModuleList : public QObject, public IoListedSet<IoModuleBase, MyDescribeModuleListObject> {
    Q_OBJECT
public:
    IoModuleList();
    ~IoModuleList() override;

    void create(IoComplexBase* complex);
    unsigned appendModule(const DescribeModule& record);
    void clear();

private:
    IoComplexBase* m_complex = nullptr;
};

class IoInputList : public QObject, public IoListedSet<IoInputBase, MyDescribeInputListObject> {
    Q_OBJECT
public:
    IoInputList();
    ~IoInputList() override;

    void create(IoModuleBase* module);
    unsigned appendInput(const DescribeInput& record);
    void clear();
    // No input of the list has its data offset outside the last block.
    bool offsetsValid() const;

private:
    IoModuleBase* m_module = nullptr;
};
