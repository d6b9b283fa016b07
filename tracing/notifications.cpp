#include "tracing/notifications.h"

#include "tracing/pagemodel.h"
#include "tracing/tablemodel.h"

#include <cstdio>

namespace traceulvo {

CmdPageCreate::CmdPageCreate(PageModel* page) : m_page(page) {}
CmdPageCreate::~CmdPageCreate() = default;

CmdPageDestroy::CmdPageDestroy(PageModel* page) : m_page(page) {}
CmdPageDestroy::~CmdPageDestroy() = default;

CmdTableCreate::CmdTableCreate(TableModel* table) : m_table(table) {}
CmdTableCreate::~CmdTableCreate() = default;

CmdTableDestroy::CmdTableDestroy(TableModel* table) : m_table(table) {}
CmdTableDestroy::~CmdTableDestroy() = default;

NotifyPageChangeProperty::NotifyPageChangeProperty(PageModel* page) : m_page(page) {}
NotifyPageChangeProperty::~NotifyPageChangeProperty() = default;

void NotifySpaceChangeProperty::Sprint(std::wstring& out)
{
    wchar_t text[48];
    std::swprintf(text, sizeof text / sizeof text[0], L"change space property %x", m_mask);
    out = text;
}

} // namespace traceulvo
