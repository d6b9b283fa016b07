/*
 * Builds the configuration that the list tests run over, one record at a time. SetUp() opens the
 * store, the add methods each fill a record of one kind and hand it to the store, and TearDown()
 * closes the store and checks that no data server component stayed alive. Modules and inputs go to
 * lists owned by a record added earlier, so a complex has to be added before its modules and a
 * module before its inputs; the other kinds go to fixed lists.
 */
#include "core/lists/tests/kindsfixture.h"

#include "core/types/stringconvert.h"
#include "dataserver/store/ulvoserverdata.h"

#include <cstring>

namespace kindstest {

namespace {

QByteArray cp1251(const char* utf8) { return TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(utf8)); }

// Takes the field as an array reference so that its size N is known here. In a field of 8 bytes at
// most 7 are text: a longer name is cut without notice, and as Windows-1251 uses one byte per
// character the cut does not split one. strncpy() adds no zero when the text fills the space, so
// the last byte is set by hand.
template <std::size_t N>
void setText(char (&field)[N], const char* utf8)
{
    std::strncpy(field, cp1251(utf8).constData(), N - 1);
    field[N - 1] = 0;
}

using modeltest::FixtureStore;

// Complexes and modules are found this way as well, since their identifiers are input identifiers
// with the lower parts filled.
CDescribe* findInput(std::uint32_t id) { return FixtureStore::find(id, UlvoGidInput); }

} // namespace

QStringList utf8List(std::initializer_list<const char*> names)
{
    QStringList out;
    for (const char* n : names)
        out << QString::fromUtf8(n);
    return out;
}

void KindsTest::SetUp()
{
    store_.emplace();
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
    ASSERT_TRUE(store_->ok()) << store_->reason();
    for (const CGID_List& list : {CGID_List::GetGID_ListOfIUDevice(), CGID_List::GetGID_ListOfGroupUser()})
        for (CDescribe* r : FixtureStore::records(list))
            ASSERT_TRUE(FixtureStore::remove(list, r->idRecord));
#endif
}

void KindsTest::TearDown()
{
    // The store goes first so that what it holds itself is not counted; a component still alive
    // after that was not released during the test.
    store_.reset();
    EXPECT_EQ(liveComponents(), 0);
}

CDescribeOfStation* KindsTest::addStation(std::uint32_t gid, const char* name, bool server)
{
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
    // When the wanted station is the one the real server runs as, its existing record is changed
    // in place; adding another would give two records of one identifier.
    auto* own = CGID_UserUlvo::CurUserUlvo == gid
                    ? static_cast<CDescribeOfStation*>(FixtureStore::find(gid, UlvoGidStation))
                    : nullptr;
    if (own) {
        FixtureStore::change(own->gidListOwner, own->idRecord, [&](CDescribe& r) {
            auto& s = static_cast<CDescribeOfStation&>(r);
            s.type = server ? 1 : 0;
            setText(s.name, name);
        });
        return own;
    }
#endif
    return add<CDescribeOfStation>(CGID_List::GID_ListOfStation, IDI_EDescribeOfStation, [&](CDescribeOfStation& r) {
        r.gid = gid;
        r.type = server ? 1 : 0;
        setText(r.name, name);
    });
}

CDescribeOfIUDevice* KindsTest::addDevice(std::uint16_t station, std::uint16_t number, const char* name,
                                          const char* library, ETypeIUDevice type, const char* localOptions)
{
    return add<CDescribeOfIUDevice>(CGID_List::GID_ListOfIUDevice, IDI_EDescribeOfIUDevice,
                                    [&](CDescribeOfIUDevice& r) {
                                        r.gid = CGID_IUDevice(station, number);
                                        r.type = type;
                                        setText(r.name, name);
                                        setText(r.nameDevice, library);
                                        setText(r.localOptions, localOptions);
                                    });
}

CDescribeOfComplex* KindsTest::addComplex(std::uint8_t number, const char* name, const CGID_IUDevice& device)
{
    return add<CDescribeOfComplex>(CGID_List::GID_ListOfComplex, IDI_EDescribeOfComplex, [&](CDescribeOfComplex& r) {
        r.gid = CGID_Input(number, 0xFF, 0xFFFF);
        r.gidDevice = device;
        setText(r.name, name);
    });
}

CDescribeOfModul* KindsTest::addModule(std::uint8_t complex, std::uint8_t number, const char* name)
{
    auto* owner = static_cast<CDescribeOfComplex*>(findInput(CGID_Input(complex, 0xFF, 0xFFFF).AsValue()));
    EXPECT_NE(owner, nullptr);
    // EXPECT_NE marks the test as failed but goes on, so this return is what keeps the null owner
    // from being used below.
    if (!owner)
        return nullptr;
    const CGID_List list = FixtureStore::childList(owner, &CDescribeOfComplex::gidListModule, IDI_EDescribeOfModul);
    return add<CDescribeOfModul>(list, IDI_EDescribeOfModul, [&](CDescribeOfModul& r) {
        r.gid = CGID_Input(complex, number, 0xFFFF);
        setText(r.name, name);
    });
}

CDescribeOfInput* KindsTest::addInput(std::uint8_t complex, std::uint8_t module, std::uint16_t number, const char* name,
                                      EInterface type)
{
    // The input part 0xFFFF asks for the module itself: for an input of module 0 in complex 1 the
    // owner is looked up as (1, 0, 0xFFFF).
    auto* owner = static_cast<CDescribeOfModul*>(findInput(CGID_Input(complex, module, 0xFFFF).AsValue()));
    EXPECT_NE(owner, nullptr);
    if (!owner)
        return nullptr;
    const CGID_List list = FixtureStore::childList(owner, &CDescribeOfModul::gidListInput, IDI_EDescribeOfInput);
    return add<CDescribeOfInput>(list, IDI_EDescribeOfInput, [&](CDescribeOfInput& r) {
        r.gid = CGID_Input(complex, module, number);
        r.type = type;
        r.SetName(cp1251(name).constData());
    });
}

CDescribeOfFolder* KindsTest::addFolder(std::int32_t gid, std::int32_t parent, const char* name)
{
    return add<CDescribeOfFolder>(CGID_List::GID_ListOfFolder, IDI_EDescribeOfFolder, [&](CDescribeOfFolder& r) {
        r.gid = CGID_Folder(gid);
        r.gidParent = CGID_Folder(parent);
        setText(r.name, name);
    });
}

CDescribeOfArchive* KindsTest::addArchive(std::uint32_t gid, const char* name)
{
    return add<CDescribeOfArchive>(CGID_List::GID_ListOfArchive, IDI_EDescribeOfArchive, [&](CDescribeOfArchive& r) {
        r.gid = gid;
        setText(r.name, name);
    });
}

CDescribeOfAlgorithm* KindsTest::addAlgorithm(const char* name)
{
    // An algorithm gets no identifier here, so the name is what a test can tell it by.
    return add<CDescribeOfAlgorithm>(CGID_List::GID_ListOfAlgorithm, IDI_EDescribeOfAlgorithm,
                                     [&](CDescribeOfAlgorithm& r) { setText(r.name, name); });
}

CDescribeOfGroupUser* KindsTest::addUserGroup(std::uint32_t gid, const char* name)
{
    return add<CDescribeOfGroupUser>(CGID_List::GID_ListOfGroupUser, IDI_EDescribeOfGroupUser,
                                     [&](CDescribeOfGroupUser& r) {
                                         r.gid = CGID_GroupUser(gid);
                                         setText(r.name, name);
                                     });
}

CDescribeOfParameter* KindsTest::addParameter(std::uint16_t station, std::uint16_t number, const char* name,
                                              const char* shortName)
{
    return add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter,
                                     [&](CDescribeOfParameter& r) {
                                         r.gid = CGID_Par(station, number);
                                         r.type = CDescribeOfParameter::TypeAnalog;
                                         // Both setters are given Windows-1251 text; each
                                         // temporary byte array lives until the end of its
                                         // statement, long enough for the call.
                                         r.SetName(cp1251(name).constData());
                                         r.SetShortName(cp1251(shortName).constData());
                                     });
}

} // namespace kindstest
