// A small in-process server built from one class table.
#include "platform/com/tests/testserver.h"

#include "platform/com/server.h"

namespace {

// Declared ahead because Counter's constructor needs the module, whose class table in turn names
// Counter.
com::ServerModule& module();

class Counter final : public com::ComObject<comtest::ICounter> {
public:
    Counter() : ComObject(&module()) {}
    // Each object counts for itself, and its first answer is 1.
    STDMETHODIMP_(int) Next() override { return ++value_; }

private:
    int value_ = 0;
};

// Both entries create a Counter; the second has null for its last two names.
const com::ClassEntry kClasses[] = {
    {CLSID_TestCounter, &com::createInstance<Counter>, "Ulvo test counter", "UlvoTest.Counter.1", "UlvoTest.Counter"},
    {CLSID_TestPlain, &com::createInstance<Counter>, "Ulvo test plain", nullptr, nullptr},
};

com::ServerModule& module()
{
    static com::ServerModule instance(kClasses);
    return instance;
}

} // namespace

ULVO_COM_SERVER_EXPORTS(module())
