#pragma once
// The notifications of pages, tables and the page space to their views. Each is a command whose
// Execute and Unexecute do nothing and answer 0; they are built on the stack, passed to the
// observers and dropped. Observers tell them apart by GetTypeID and cast to the class of that
// number.
#include "tracing/mvc/command.h"
#include "tracing/mvc/refcount.h"

namespace traceulvo {

class PageModel;
class TableModel;

class Cmd : public mvc::MvcCommand {
public:
    int Execute() override { return 0; }
    int Unexecute() override { return 0; }

protected:
    Cmd() = default;
    Cmd(const Cmd&) = delete;
    Cmd& operator=(const Cmd&) = delete;
};

// A page was made (holds a reference on it).
class CmdPageCreate final : public Cmd {
public:
    static constexpr unsigned TypeId = 4097;
    explicit CmdPageCreate(PageModel* page);
    ~CmdPageCreate() override;
    unsigned GetTypeID() const override { return TypeId; }
    void Sprint(std::wstring& out) override { out = L"command create page"; }
    PageModel* page() const { return m_page.get(); }

private:
    SmartPtr<PageModel> m_page;
};

// A page is being taken out of the tree (holds a reference on it).
class CmdPageDestroy final : public Cmd {
public:
    static constexpr unsigned TypeId = 4098;
    explicit CmdPageDestroy(PageModel* page);
    ~CmdPageDestroy() override;
    unsigned GetTypeID() const override { return TypeId; }
    void Sprint(std::wstring& out) override { out = L"command destroy page"; }
    PageModel* page() const { return m_page.get(); }

private:
    SmartPtr<PageModel> m_page;
};

// A table was made (holds a reference on it).
class CmdTableCreate final : public Cmd {
public:
    static constexpr unsigned TypeId = 4099;
    explicit CmdTableCreate(TableModel* table);
    ~CmdTableCreate() override;
    unsigned GetTypeID() const override { return TypeId; }
    void Sprint(std::wstring& out) override { out = L"command create table"; }
    TableModel* table() const { return m_table.get(); }

private:
    SmartPtr<TableModel> m_table;
};

// A table is being detached from its page (holds a reference on it).
class CmdTableDestroy final : public Cmd {
public:
    static constexpr unsigned TypeId = 4100;
    explicit CmdTableDestroy(TableModel* table);
    ~CmdTableDestroy() override;
    unsigned GetTypeID() const override { return TypeId; }
    void Sprint(std::wstring& out) override { out = L"command destroy table"; }
    TableModel* table() const { return m_table.get(); }

private:
    SmartPtr<TableModel> m_table;
};

// Settings of the page space changed: the mask of their change bits.
class NotifySpaceChangeProperty final : public Cmd {
public:
    static constexpr unsigned TypeId = 4101;
    explicit NotifySpaceChangeProperty(unsigned mask) : m_mask(mask) {}
    unsigned GetTypeID() const override { return TypeId; }
    void Sprint(std::wstring& out) override;
    unsigned mask() const { return m_mask; }

private:
    unsigned m_mask;
};

// The name or the icon of a page changed (holds a reference on it).
class NotifyPageChangeProperty final : public Cmd {
public:
    static constexpr unsigned TypeId = 4102;
    explicit NotifyPageChangeProperty(PageModel* page);
    ~NotifyPageChangeProperty() override;
    unsigned GetTypeID() const override { return TypeId; }
    void Sprint(std::wstring& out) override { out = L"change page property"; }
    PageModel* page() const { return m_page.get(); }

private:
    SmartPtr<PageModel> m_page;
};

// The page made active.
class NotifyPageActivate final : public Cmd {
public:
    static constexpr unsigned TypeId = 4103;
    explicit NotifyPageActivate(PageModel* page) : m_page(page) {}
    unsigned GetTypeID() const override { return TypeId; }
    void Sprint(std::wstring& out) override { out = L"notify activate page"; }
    PageModel* page() const { return m_page; }

private:
    PageModel* m_page;
};

// The page that stops being active.
class NotifyPageDeactivate final : public Cmd {
public:
    static constexpr unsigned TypeId = 4104;
    explicit NotifyPageDeactivate(PageModel* page) : m_page(page) {}
    unsigned GetTypeID() const override { return TypeId; }
    void Sprint(std::wstring& out) override { out = L"notify deactivate page"; }
    PageModel* page() const { return m_page; }

private:
    PageModel* m_page;
};

// Content of a page or table changed: -1 when everything may have changed, otherwise the index of
// the message or item.
class NotifyPageUpdate final : public Cmd {
public:
    static constexpr unsigned TypeId = 4105;
    explicit NotifyPageUpdate(int index) : m_index(index) {}
    unsigned GetTypeID() const override { return TypeId; }
    void Sprint(std::wstring& out) override { out = L"notify page update"; }
    int index() const { return m_index; }

private:
    int m_index;
};

} // namespace traceulvo
