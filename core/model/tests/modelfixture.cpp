#include "core/model/tests/modelfixture.h"

#include "core/types/stringconvert.h"
#include "dataserver/store/ulvoserverdata.h"
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
#include "dataserver/net/proxyparameter.h"
#else
#include "tests/support/inmemoryinternal.h"
#endif

#include <cstring>

namespace modeltest {

QByteArray cp1251(const char* utf8)
{
    return TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(utf8));
}

ModelTest* ModelTest::current_ = nullptr;

void ModelTest::SetUp()
{
    // Every test starts from a new store, also when several run in one process.
    session_.emplace();
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
    ASSERT_TRUE(session_->ok()) << session_->reason();
#endif
    current_ = this;
}

void ModelTest::TearDown()
{
    current_ = nullptr;
    session_.reset();
    EXPECT_EQ(liveComponents(), 0);
}

int ModelTest::liveComponents()
{
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
    return static_cast<int>(realserver::Session::liveComponents());
#else
    return inmemory::store().liveComponents();
#endif
}

std::vector<CDescribe*> ModelTest::records(const CGID_List& list)
{
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
    return current_->session_->records(list);
#else
    return inmemory::store().records(list);
#endif
}

bool ModelTest::change(const CGID_List& list, DWORD id, const std::function<void(CDescribe&)>& edit)
{
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
    return current_->session_->change(list, id, edit);
#else
    return inmemory::store().change(list, id, edit);
#endif
}

bool ModelTest::remove(const CGID_List& list, DWORD id)
{
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
    return current_->session_->remove(list, id);
#else
    return inmemory::store().remove(list, id);
#endif
}

void ModelTest::ensureEventHeaps()
{
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
    EnsureNotificationHeaps();
#else
    inmemory::detail::ensureHeaps();
#endif
}

CDescribeOfParameter* ModelTest::addParameter(std::uint16_t station, std::uint16_t number, const char* name,
                                              std::uint32_t type)
{
    return add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter,
                                     [&](CDescribeOfParameter& r) {
                                         r.gid = CGID_Par(station, number);
                                         r.type = type;
                                         r.SetName(cp1251(name).constData());
                                     });
}

CDescribeOfFolder* ModelTest::addFolder(std::int32_t id, std::int32_t parent, const char* name)
{
    return add<CDescribeOfFolder>(CGID_List::GID_ListOfFolder, IDI_EDescribeOfFolder, [&](CDescribeOfFolder& r) {
        r.gid = CGID_Folder(id);
        r.gidParent = CGID_Folder(parent);
        std::strncpy(r.name, cp1251(name).constData(), sizeof r.name - 1);
    });
}

CDescribeOfComplex* ModelTest::addComplex(std::uint8_t complex)
{
    return add<CDescribeOfComplex>(CGID_List::GID_ListOfComplex, IDI_EDescribeOfComplex,
                                   [&](CDescribeOfComplex& r) { r.gid = CGID_Input(complex, 0xFF, 0xFFFF); });
}

namespace {

#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
// The data server makes a complex's module list and a module's input list with the record.
template <class Record>
CGID_List childList(Record* owner, CGID_List Record::*field, EInterface)
{
    return owner->*field;
}

CDescribe* findInput(std::uint32_t id) { return realserver::Session::find(id, UlvoGidInput); }
#else
CDescribe* findInput(std::uint32_t id) { return inmemory::store().find(inmemory::ObjectKind::Input, id); }

// The child list that `field` of the record names, made (and stored in the record) when it is
// empty.
template <class Record>
CGID_List childList(Record* owner, CGID_List Record::*field, EInterface itemType)
{
    if (!(owner->*field).IsNull())
        return owner->*field;
    const CGID_List list = inmemory::store().createList(itemType);
    inmemory::store().change(owner->gidListOwner, owner->idRecord,
                             [&](CDescribe& r) { static_cast<Record&>(r).*field = list; });
    return list;
}
#endif

} // namespace

CDescribeOfModul* ModelTest::addModule(std::uint8_t complex, std::uint8_t module)
{
    auto* owner = static_cast<CDescribeOfComplex*>(findInput(CGID_Input(complex, 0xFF, 0xFFFF).AsValue()));
    EXPECT_NE(owner, nullptr) << "no complex " << int(complex);
    if (!owner)
        return nullptr;
    const CGID_List list = childList(owner, &CDescribeOfComplex::gidListModule, IDI_EDescribeOfModul);
    return add<CDescribeOfModul>(list, IDI_EDescribeOfModul,
                                 [&](CDescribeOfModul& r) { r.gid = CGID_Input(complex, module, 0xFFFF); });
}

CDescribeOfInput* ModelTest::addInput(std::uint8_t complex, std::uint8_t module, std::uint16_t input)
{
    auto* owner = static_cast<CDescribeOfModul*>(findInput(CGID_Input(complex, module, 0xFFFF).AsValue()));
    EXPECT_NE(owner, nullptr) << "no module " << int(complex) << "." << int(module);
    if (!owner)
        return nullptr;
    const CGID_List list = childList(owner, &CDescribeOfModul::gidListInput, IDI_EDescribeOfInput);
    return add<CDescribeOfInput>(list, IDI_EDescribeOfInput,
                                 [&](CDescribeOfInput& r) { r.gid = CGID_Input(complex, module, input); });
}

} // namespace modeltest
