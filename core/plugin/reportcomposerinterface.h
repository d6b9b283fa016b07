#pragma once
// The report wizard's device interface: another device (the condition map) finds the running
// report wizard by interface number 0x2000007 and hands it a report request; the same face answers
// the context jump (0x200000B), so senders of context jumps reach the wizard too.
//
//   report::CContext          the request, in field order: kind, output kind, interval, digitising
//                             period, name of the report set to create, a reserved word, the
//                             parameters
//   ReportComposerInterface   device interface 0x2000007: jump (from ContextJumperInterface), then
//                             createReport; both nonzero when the wizard accepted the request
//
// Usage (the sender's thread; the wizard copies the request before createReport returns):
//
//     ulvocore::ReportComposerEnum wizards;
//     wizards.enumerate();
//     for (const auto& device : wizards.devices())
//         if (device.jumper) {
//             report::CContext request;
//             request.type = report::CContext::TypeValues;
//             request.range = CTimeUlvoRange(begin, end);
//             request.parameters = chosen;
//             device.jumper->createReport(request);
//             break;
//         }
//
// jump and createReport may be called from any thread; they wait at most for the wizard's
// activation (5000 ms) and never touch its windows.
#include "core/plugin/contextjump.h"

namespace report {

// A report request. The default request holds 0 in every number, an empty name and no
// parameters; senders fill what they know. A period of 0 means the wizard's default (1 s).
struct CContext {
    enum Type : int32_t {
        TypeEquipmentWork = 0, // equipment work report: events of the parameters in the interval
        TypeValues = 1,        // table of values sampled at the digitising period
    };
    enum SaveAs : int32_t {
        SaveAsWorkbook = 0, // a workbook file
        SaveAsText = 1,     // a text table file
    };

    Type type = TypeEquipmentWork;
    SaveAs saveAs = SaveAsWorkbook;
    CTimeUlvoRange range;              // UTC ticks
    int64_t period = 0;                // 100-ns ticks
    CString name;                      // report set name (Windows-1251); empty: a generated one
    int32_t reserved = 0;              // senders set 0; the wizard does not read it
    QList<DescribeParameter> parameters; // in order
};

} // namespace report

constexpr DWORD IID_ReportComposerNumber = 0x2000007;

// The operations after AddRef, QueryInterface and Release: jump, then createReport.
struct ReportComposerInterface : ContextJumperInterface {
    static constexpr DWORD kId = IID_ReportComposerNumber;

    // Hands a report request to the wizard, which opens (when it is not open) and makes a new
    // report set from a copy of it. 0 when the wizard could not be activated (the request is
    // dropped); otherwise the activation's answer.
    virtual int createReport(const report::CContext& request) = 0;

protected:
    ~ReportComposerInterface() = default;
};

namespace ulvocore {

using ReportComposerEnum = DeviceInterfaceEnumT<ReportComposerInterface, IID_ReportComposerNumber>;

} // namespace ulvocore
