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

class IoComplexList : public QObject, public IoObjectSet<IoComplexBase> {
    Q_OBJECT
public:
    // A child of the device.
    explicit IoComplexList(IoDriverDevice* device);
    ~IoComplexList() override;

    // The complexes bound to the device (list filter: the complex record's device word).
    void create(IoDriverDevice* device);
    // Stops following the configuration, destroys and deletes every complex.
    void clear();

private slots:
    void onDescribeAppended(UINT index, const DescribeComplex& record);
    void onDescribeAboutToBeRemoved(UINT index);

private:
    unsigned append(const DescribeComplex& record);

    MyDescribeComplexListObject* m_list;
    IoDriverDevice* m_device = nullptr;
};

class IoModuleList : public QObject, public IoObjectSet<IoModuleBase> {
    Q_OBJECT
public:
    IoModuleList();
    ~IoModuleList() override;

    void create(IoComplexBase* complex);
    unsigned appendModule(const DescribeModule& record);
    void clear();

private slots:
    void onDescribeAppended(UINT index, const DescribeModule& record);
    void onDescribeAboutToBeRemoved(UINT index);

private:
    MyDescribeModuleListObject* m_list;
    IoComplexBase* m_complex = nullptr;
};

class IoInputList : public QObject, public IoObjectSet<IoInputBase> {
    Q_OBJECT
public:
    IoInputList();
    ~IoInputList() override;

    void create(IoModuleBase* module);
    unsigned appendInput(const DescribeInput& record);
    void clear();
    // No input of the list has its data offset outside the last block.
    bool offsetsValid() const;

private slots:
    void onDescribeAppended(UINT index, const DescribeInput& record);
    void onDescribeAboutToBeRemoved(UINT index);

private:
    MyDescribeInputListObject* m_list;
    IoModuleBase* m_module = nullptr;
};
