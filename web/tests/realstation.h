#pragma once
// Station 1 of the web server's value tests on the real data server: a record store of the test's
// own (realserver::Session) with the parameter runtime of a station over it (the runtime object
// tree, its records followed through the store's lists, and the loader that makes one runtime
// object per record), so that values written into a parameter come back to every subscriber with
// the states the runtime works out from its record (borders, discrete states), as on a running
// station.
//
//     rttesting::RealStation station;                       // in the fixture, before the server
//     station.addParameter(2, DescribeParameter::Type::Discrete, "Pump", ..., discreteStates({1, 4, 5}));
//     station.fire(2, 3.0);                                  // as a plant's driver writes it
//
// While a station lives, rttesting::addFolder and addParameter add their records to it
// (recordSink). Made, used and ended on the test's thread; the components it hands out are
// free-threaded.
#include "core/model/describeparameter.h"
#include "runtime/events/valueevent.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CDescribeOfParameter;

namespace rttesting {

// Where rttesting's records go instead of the in-memory server: set while a station lives. (An
// interface, so that tests on the double alone need not link the station.)
class RecordSink {
public:
    virtual void addFolder(std::uint32_t gid, std::uint32_t parent, const char* name) = 0;
    virtual void addParameter(std::uint16_t number, DescribeParameter::Type type, const QString& name,
                              std::uint32_t folder, const std::function<void(DescribeParameter&)>& edit,
                              const std::function<void(CDescribeOfParameter&)>& raw) = 0;

protected:
    ~RecordSink() = default;
};

inline RecordSink*& recordSink()
{
    static RecordSink* sink = nullptr;
    return sink;
}

class RealStation final : public RecordSink {
public:
    RealStation();
    ~RealStation();
    RealStation(const RealStation&) = delete;
    RealStation& operator=(const RealStation&) = delete;

    // Whether the store opened (why not, in `reason`).
    bool ok() const;
    std::string reason() const;

    // A folder record; its runtime object exists when this returns.
    void addFolder(std::uint32_t gid, std::uint32_t parent, const char* name) override;
    // An enabled parameter 1.<number> of the type in `folder`; `edit` changes the handle's fields,
    // `raw` the record's property block, before it is added. Its runtime object exists when this
    // returns.
    void addParameter(std::uint16_t number, DescribeParameter::Type type, const QString& name,
                      std::uint32_t folder = 0xFFFFFFFF, const std::function<void(DescribeParameter&)>& edit = nullptr,
                      const std::function<void(CDescribeOfParameter&)>& raw = nullptr) override;

    // An analog output of the station's device (a complex, a module and the input record), whose
    // place holds the data type `extType` ("ushort", "float"...); its identifier, to bind a
    // parameter to (boundToInput).
    std::uint32_t addOutput(const char* extType, const char* extAddress = "3:20");

    // Writes a value into the parameter as a source does (the state is the runtime's to judge):
    // a number as the parameter's word (an analog's float bits, a discrete's integer), at `ticks`
    // (0: now).
    bool fire(std::uint16_t number, double value, LONGLONG ticks = 0);
    // The values (ticks, value) one event after another through one component, as a driver that
    // keeps its parameter open writes a run of them.
    bool fireEach(std::uint16_t number, const std::vector<std::pair<LONGLONG, double>>& values);
    // The events of one vector (ticks, value), as a source that sends several at once.
    bool fireVector(std::uint16_t number, const std::vector<std::pair<LONGLONG, double>>& values);
    // The parameter's last event as the data server holds it; false when it has none yet.
    bool lastEvent(std::uint16_t number, CValueEvent* out);
    // The data server's components living in the process (the station's own are transient).
    static long liveComponents();

private:
    struct Parts;
    std::unique_ptr<Parts> m;
};

// A discrete parameter's states by value: value i has state `states[i]`.
std::function<void(CDescribeOfParameter&)> discreteStates(std::initializer_list<std::uint8_t> states);
// A parameter read from and written to the input `input` (RealStation::addOutput).
std::function<void(CDescribeOfParameter&)> boundToInput(std::uint32_t input);
// An analog parameter's borders LL, L, H, HH, all active.
std::function<void(CDescribeOfParameter&)> analogBorders(float ll, float l, float h, float hh);

} // namespace rttesting
