/*
 * Opens a store session for each test, fills it with records on request and checks after closing
 * it that nothing stayed alive. Stations, user groups, devices, complexes, folders and archives go
 * into fixed lists, while modules and inputs go into the list held by their owner's record. A tree
 * therefore has to be built from complex to module to input. The free functions at the end
 * recognise pictures by a pixel or by comparison with a resource.
 */
#include "core/model/tests/handlesfixture.h"

#include <QGuiApplication>
#include <QImage>

#include <cstring>

namespace handlestest {

// Null outside a running test, and also when the session fails to open, since the assertion leaves
// SetUp before the assignment.
HandlesTest* HandlesTest::current_ = nullptr;

void HandlesTest::SetUp()
{
    session_.emplace();
    ASSERT_TRUE(session_->ok()) << session_->reason();
    current_ = this;
}

void HandlesTest::TearDown()
{
    current_ = nullptr;
    session_.reset();
    // Counted after the session is gone, so a component that something still holds is reported in
    // the test that kept it.
    EXPECT_EQ(liveComponents(), 0);
}

CDescribeOfStation* HandlesTest::addStation(std::uint32_t gid, const char* name, std::uint32_t userGroup,
                                            const char* options)
{
    return add<CDescribeOfStation>(CGID_List::GID_ListOfStation, IDI_EDescribeOfStation, [&](CDescribeOfStation& r) {
        r.gid = gid;
        r.gidUserGroup = userGroup;
        // At most size - 1 bytes are copied, so a longer name is cut. strncpy adds no zero then,
        // and the text ends properly only if the last byte was already zero.
        std::strncpy(r.name, name, sizeof r.name - 1);
        std::strncpy(r.options, options, sizeof r.options - 1);
    });
}

CDescribeOfGroupUser* HandlesTest::addUserGroup(std::uint32_t gid, const char* name)
{
    return add<CDescribeOfGroupUser>(CGID_List::GID_ListOfGroupUser, IDI_EDescribeOfGroupUser,
                                     [&](CDescribeOfGroupUser& r) {
                                         r.gid = CGID_GroupUser(gid);
                                         std::strncpy(r.name, name, sizeof r.name - 1);
                                     });
}

CDescribeOfIUDevice* HandlesTest::addDevice(std::uint16_t station, std::uint16_t number, const char* name,
                                            const char* library)
{
    return add<CDescribeOfIUDevice>(CGID_List::GID_ListOfIUDevice, IDI_EDescribeOfIUDevice,
                                    [&](CDescribeOfIUDevice& r) {
                                        r.gid = CGID_IUDevice(station, number);
                                        std::strncpy(r.name, name, sizeof r.name - 1);
                                        std::strncpy(r.nameDevice, library, sizeof r.nameDevice - 1);
                                    });
}

CDescribeOfComplex* HandlesTest::addComplex(std::uint8_t number, const char* name, const CGID_IUDevice& device)
{
    return add<CDescribeOfComplex>(CGID_List::GID_ListOfComplex, IDI_EDescribeOfComplex, [&](CDescribeOfComplex& r) {
        // 0xFF and 0xFFFF fill the module and input places of a complex's identifier, so neither
        // value can serve as a real number below it.
        r.gid = CGID_Input(number, 0xFF, 0xFFFF);
        r.gidDevice = device;
        std::strncpy(r.name, name, sizeof r.name - 1);
    });
}

CDescribeOfModul* HandlesTest::addModule(std::uint8_t complex, std::uint8_t number, const char* name)
{
    // For module 2 of complex 1 the owner is looked up as (1, 0xFF, 0xFFFF), and the new record
    // gets (1, 2, 0xFFFF).
    const auto* owner = static_cast<const CDescribeOfComplex*>(
        realserver::Session::find(CGID_Input(complex, 0xFF, 0xFFFF).AsValue(), 1));
    EXPECT_NE(owner, nullptr) << "the complex is added first";
    // EXPECT_NE records the failure but does not return, so this check keeps the null owner from
    // being dereferenced below.
    if (!owner)
        return nullptr;
    return add<CDescribeOfModul>(owner->gidListModule, IDI_EDescribeOfModul, [&](CDescribeOfModul& r) {
        r.gid = CGID_Input(complex, number, 0xFFFF);
        std::strncpy(r.name, name, sizeof r.name - 1);
    });
}

CDescribeOfInput* HandlesTest::addInput(std::uint8_t complex, std::uint8_t module, std::uint16_t number,
                                        const char* name)
{
    // The owner of input (1, 2, 5) is module (1, 2, 0xFFFF), whose record holds the list for its
    // inputs.
    const auto* owner = static_cast<const CDescribeOfModul*>(
        realserver::Session::find(CGID_Input(complex, module, 0xFFFF).AsValue(), 1));
    EXPECT_NE(owner, nullptr) << "the module is added first";
    if (!owner)
        return nullptr;
    return add<CDescribeOfInput>(owner->gidListInput, IDI_EDescribeOfInput, [&](CDescribeOfInput& r) {
        r.gid = CGID_Input(complex, module, number);
        r.SetName(name);
    });
}

CDescribeOfFolder* HandlesTest::addFolder(std::int32_t gid, std::int32_t parent, const char* name)
{
    // The parent is not checked, which lets tests build damaged trees, such as folder 20 with
    // parent 20.
    return add<CDescribeOfFolder>(CGID_List::GID_ListOfFolder, IDI_EDescribeOfFolder, [&](CDescribeOfFolder& r) {
        r.gid = CGID_Folder(gid);
        r.gidParent = CGID_Folder(parent);
        std::strncpy(r.name, name, sizeof r.name - 1);
    });
}

CDescribeOfArchive* HandlesTest::addArchive(std::uint32_t gid, const char* name)
{
    return add<CDescribeOfArchive>(CGID_List::GID_ListOfArchive, IDI_EDescribeOfArchive, [&](CDescribeOfArchive& r) {
        r.gid = gid;
        std::strncpy(r.name, name, sizeof r.name - 1);
    });
}

void needPictures()
{
    if (QGuiApplication::instance())
        return;
    // Qt keeps references to argc and argv as long as the application object lives, so they must
    // outlast this call. The object is never deleted.
    static int argc = 1;
    static char name[] = "handles";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

int pictureNumber(const QPixmap& pixmap)
{
    if (pixmap.isNull())
        return -1;
    // The number is the red value of the top left pixel, 0 to 255, so -1 can't be mistaken for a
    // picture.
    return QColor(pixmap.toImage().pixel(0, 0)).red();
}

int pictureNumber(const QIcon& icon)
{
    if (icon.isNull())
        return -1;
    return pictureNumber(icon.pixmap(16, 16));
}

bool shows(const QPixmap& pixmap, const char* name)
{
    if (!name)
        return pixmap.isNull();
    const QImage resource(QStringLiteral(":/Resources/") + QLatin1String(name));
    // A resource that can't be loaded counts as a mismatch, even when the pixmap is null too.
    if (resource.isNull() || pixmap.isNull())
        return false;
    // Both sides are brought to one format because QImage comparison also depends on the pixel
    // format.
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32) == resource.convertToFormat(QImage::Format_ARGB32);
}

bool shows(const QIcon& icon, const char* name)
{
    if (!name)
        return icon.isNull();
    return !icon.isNull() && shows(icon.pixmap(16, 16), name);
}

} // namespace handlestest
