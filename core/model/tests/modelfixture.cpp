/*
 * Gives each model test its own store and fills it with records. SetUp builds the store and
 * TearDown destroys it; between them the add methods put records into the store's lists through
 * `add`, each passing a lambda that sets the identifier and, where there is one, the name. Inputs,
 * modules and complexes form a tree in which a child list hangs on its owner's record, so they
 * have to be added from the complex inwards.
 */
#include "core/model/tests/modelfixture.h"

#include "core/types/stringconvert.h"
#include "dataserver/store/ulvoserverdata.h"

#include <cstring>

namespace modeltest {

QByteArray cp1251(const char* utf8)
{
    return TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(utf8));
}

void ModelTest::SetUp()
{
    // Every test starts from a new store, also when several run in one process.
    store_.emplace();
    ASSERT_TRUE(store_->ok()) << store_->reason();
}

void ModelTest::TearDown()
{
    // The count is taken after the store is gone, so a component still alive at that point has
    // outlived it.
    store_.reset();
    EXPECT_EQ(liveComponents(), 0);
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
        // The last byte of the field is not written and keeps its creation value, however long the
        // name is.
        std::strncpy(r.name, cp1251(name).constData(), sizeof r.name - 1);
    });
}

CDescribeOfComplex* ModelTest::addComplex(std::uint8_t complex)
{
    // 0xFF for the module and 0xFFFF for the input stand for "none", so this identifier addresses
    // the complex itself; a module likewise leaves just the input at 0xFFFF.
    return add<CDescribeOfComplex>(CGID_List::GID_ListOfComplex, IDI_EDescribeOfComplex,
                                   [&](CDescribeOfComplex& r) { r.gid = CGID_Input(complex, 0xFF, 0xFFFF); });
}

CDescribeOfModul* ModelTest::addModule(std::uint8_t complex, std::uint8_t module)
{
    auto* owner = static_cast<CDescribeOfComplex*>(FixtureStore::find(CGID_Input(complex, 0xFF, 0xFFFF).AsValue(), UlvoGidInput));
    EXPECT_NE(owner, nullptr) << "no complex " << int(complex);
    // EXPECT_NE records the failure but lets the function run on, so the null owner has to be
    // turned away here before its child list is read.
    if (!owner)
        return nullptr;
    const CGID_List list = FixtureStore::childList(owner, &CDescribeOfComplex::gidListModule, IDI_EDescribeOfModul);
    return add<CDescribeOfModul>(list, IDI_EDescribeOfModul,
                                 [&](CDescribeOfModul& r) { r.gid = CGID_Input(complex, module, 0xFFFF); });
}

CDescribeOfInput* ModelTest::addInput(std::uint8_t complex, std::uint8_t module, std::uint16_t input)
{
    auto* owner = static_cast<CDescribeOfModul*>(FixtureStore::find(CGID_Input(complex, module, 0xFFFF).AsValue(), UlvoGidInput));
    EXPECT_NE(owner, nullptr) << "no module " << int(complex) << "." << int(module);
    if (!owner)
        return nullptr;
    const CGID_List list = FixtureStore::childList(owner, &CDescribeOfModul::gidListInput, IDI_EDescribeOfInput);
    return add<CDescribeOfInput>(list, IDI_EDescribeOfInput,
                                 [&](CDescribeOfInput& r) { r.gid = CGID_Input(complex, module, input); });
}

} // namespace modeltest
