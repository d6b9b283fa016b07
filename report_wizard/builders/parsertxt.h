#pragma once
// The text report builders: a tab-separated Windows-1251 text with CR LF line ends, handed to the
// desktop's default program when it is complete.
//
// ParserTxt runs the two steps of its subclass, collect (the history of every parameter, held in
// memory) and write (the text), and writes the file through win::replaceFile without replacing
// a file of the same name that appeared meanwhile: a reader or a crash never sees a part of a
// report under its final name, an abort leaves no file, and a file that cannot be created or
// written ends the run with an error report (trace pages and an error box), no desktop open and
// nothing left behind.
//
// TxtReportStatistic: the equipment-work report, every event of every parameter that passes the
// change filter, in time order (equal times in the order of the parameter list).
// TxtReportTableValue: the table of values, one line per tick, one column per parameter that
// delivered data. Its header and data lines keep their uneven tabs (two after the date and the
// time in the header and one after each parameter; one after the date and the time in the data
// lines and two after each value).
#include "report_wizard/builders/parser.h"

#include <functional>
#include <string_view>

#include <string>
#include <vector>

// The text of a report as it is written: bytes already in Windows-1251, flushed to the file in
// blocks.
class ReportText {
public:
    // `sink` takes each block; false (errno set) stops the writing.
    explicit ReportText(std::function<bool(std::string_view)> sink) : m_sink(std::move(sink)) {}
    ReportText& operator<<(std::string_view bytes)
    {
        m_buffer.append(bytes);
        if (m_buffer.size() >= kBlock)
            flush();
        return *this;
    }
    ReportText& operator<<(const QString& text);
    ReportText& endLine() { return *this << std::string_view("\r\n"); }
    bool flush();
    bool failed() const { return m_failed; }

private:
    static constexpr std::size_t kBlock = 1 << 16;
    std::function<bool(std::string_view)> m_sink;
    std::string m_buffer;
    bool m_failed = false;
};

class ParserTxt : public Parser {
public:
    // The report file: the model's fileReport("txt") when it is bound to a set.
    explicit ParserTxt(const report::Model* model);

    void generate() override;

protected:
    // Gather the data; answer the abort flag.
    virtual bool collect() = 0;
    // Write the text; answer the abort flag.
    virtual bool write(ReportText& out) = 0;

    // "С <start> до <stop>" in local time (the legacy formatter's default view).
    void writeInterval(ReportText& out) const;
    // Serves the thread's events every few lines (an abort is an atomic and is seen at once).
    void lineServed();

private:
    unsigned m_lines = 0;
};

class TxtReportStatistic final : public ParserTxt {
public:
    using ParserTxt::ParserTxt;

    struct StatisticEntry {
        DescribeParameter parameter;
        CValueEvent event;
    };

protected:
    bool collect() override;
    bool write(ReportText& out) override;

private:
    std::vector<StatisticEntry> m_entries; // in collection order; sorted stably by time when written
};

class TxtReportTableValue final : public ParserTxt {
public:
    using ParserTxt::ParserTxt;

    struct ValueColumn {
        DescribeParameter parameter;
        std::vector<std::uint32_t> words; // one per tick that got a sample
    };

protected:
    bool collect() override;
    bool write(ReportText& out) override;

private:
    std::vector<ValueColumn> m_columns;
};
