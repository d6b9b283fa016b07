#pragma once
// DescribeParameterContainer: a list of parameter handles (describeparameter.h) with one 32-bit tag
// word. It is what a tool hands over when the user has chosen parameters: the parameter wizard's
// link callbacks (the tag is the one its caller set up), the parameter-list clipboard
// (platform/clipboard/clipboard.h) and the model spaces' parameter choice dialog, which fill a
// container the caller passes by reference.
//
// The handles do not own their records: a container is valid only while the records stay in the
// data server, as every handle. Order is kept as appended; the container itself does not drop
// duplicates (a filler that promises unique identifiers checks with contains()).
//
// A plain value: copyable, no locks; use it in one thread at a time.
#include "core/model/describeparameter.h"

#include <QList>

#include <cstdint>

class DescribeParameterContainer {
public:
    using const_iterator = QList<DescribeParameter>::const_iterator;

    DescribeParameterContainer() = default;
    explicit DescribeParameterContainer(std::int32_t tag) : m_tag(tag) {}
    DescribeParameterContainer(const QList<DescribeParameter>& parameters, std::int32_t tag = 0)
        : m_parameters(parameters), m_tag(tag)
    {
    }

    std::int32_t tag() const { return m_tag; }
    void setTag(std::int32_t tag) { m_tag = tag; }

    void reserve(int count) { m_parameters.reserve(count); }
    void append(const DescribeParameter& parameter) { m_parameters.append(parameter); }
    // Empties the list; the tag stays.
    void clear() { m_parameters.clear(); }

    int count() const { return m_parameters.size(); }
    int size() const { return m_parameters.size(); }
    bool isEmpty() const { return m_parameters.isEmpty(); }
    // A null handle outside 0..count()-1.
    DescribeParameter at(int index) const
    {
        return index >= 0 && index < m_parameters.size() ? m_parameters.at(index) : DescribeParameter();
    }
    // Whether a handle of the same identifier is held (null handles are never counted).
    bool contains(const GID_Par& gid) const
    {
        for (const DescribeParameter& p : m_parameters)
            if (!p.isNull() && p.gid() == gid)
                return true;
        return false;
    }

    const QList<DescribeParameter>& parameters() const { return m_parameters; }
    const_iterator begin() const { return m_parameters.cbegin(); }
    const_iterator end() const { return m_parameters.cend(); }

    bool operator==(const DescribeParameterContainer& other) const
    {
        return m_tag == other.m_tag && m_parameters == other.m_parameters;
    }
    bool operator!=(const DescribeParameterContainer& other) const { return !(*this == other); }

private:
    QList<DescribeParameter> m_parameters;
    std::int32_t m_tag = 0;
};
