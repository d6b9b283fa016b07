// The loader model: its settings and messages, and its stored form byte for byte, in a real
// compound file read back by python3-olefile and struct.
#include "sheet_loader_mfc/model/commands.h"
#include "sheet_loader_mfc/model/model.h"

#include "platform/storage/storage.h"
#include "platform/storage/tests/olepeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sheetloader;

namespace {

// Records the type of every message; counts its references.
class Recorder final : public IObserver {
public:
    bool QueryGuid(const GUID&, void** out) override
    {
        *out = nullptr;
        return false;
    }
    // The recorder lives on the test's stack, so the count only goes up and down and reaching zero
    // deletes nothing; the tests compare it after Detach.
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    void OnUpdate(ISubject*, IMessage* message) override
    {
        // A failed assertion here leaves only this callback, not the test, which goes on with one
        // type fewer in the list.
        void* p = nullptr;
        ASSERT_TRUE(message->QueryGuid(IID_MvcCommand, &p));
        auto* cmd = static_cast<mvc::MvcCommand*>(p);
        types.push_back(cmd->GetTypeID());
        // Only the info message adds to the texts, so this list can be shorter than the list of
        // types.
        if (cmd->GetTypeID() == CmdInfo::m_nID)
            texts.push_back(static_cast<CmdInfo*>(cmd)->text.toStdString());
    }
    int refs = 0;
    std::vector<unsigned> types;
    std::vector<std::string> texts;
};

// Takes over the one reference that fromBytes or readFrom hands out and gives it back at the end
// of the scope. It adds none of its own, so it must not be copied: two owners would release the
// same reference twice.
struct ModelRef {
    Model* m;
    explicit ModelRef(Model* model) : m(model) {}
    ~ModelRef() { m->Release(); }
    Model* operator->() const { return m; }
};

// The tag 0xFFFF, the schema 1 and the name length 5, each a word with its low byte first, then
// the name: 2 + 2 + 2 + 5 = 11 bytes. The length is given because the text holds zero bytes, at
// which a plain C string would end.
std::string header() { return std::string("\xFF\xFF\x01\x00\x05\x00Model", 11); }

} // namespace

// The eleven bytes of the header and a zero length for each of the three texts make 14. A null
// model has no header at all, just a zero word.
TEST(LoaderModel, AnEmptyModelIsStoredInFourteenBytes)
{
    ModelRef model(Model::fromBytes({}));
    EXPECT_EQ(Model::bytesOf(model.m), header() + std::string(3, '\0'));
    EXPECT_EQ(Model::bytesOf(nullptr), std::string(2, '\0'));
}

// The texts follow the header in the order file name, category, module, whatever the order of the
// setters.
TEST(LoaderModel, TextLengthsTakeOneThreeOrSevenBytes)
{
    ModelRef model(Model::fromBytes({}));
    model->setFileName(CString(std::string(300, 'f')));
    model->setCategory(CString(std::string(254, 'c')));
    model->setModule(CString(std::string(0x10000, 'm')));
    const std::string bytes = Model::bytesOf(model.m);
    std::string expected = header();
    // 300 is 0x012C: the byte 0xFF says that a word follows, and the word is stored as 2C 01.
    expected += std::string("\xFF\x2C\x01", 3) + std::string(300, 'f');
    // 254 is the longest text with a one-byte length, since 0xFF is taken as the sign for a longer
    // one.
    expected += std::string("\xFE", 1) + std::string(254, 'c');
    // 65536 does not fit a word, so the word is 0xFFFF and a double word follows: 1 + 2 + 4 = 7
    // bytes before the text.
    expected += std::string("\xFF\xFF\xFF\x00\x00\x01\x00", 7) + std::string(0x10000, 'm');
    EXPECT_EQ(bytes, expected);
    ModelRef back(Model::fromBytes(bytes));
    EXPECT_EQ(back->fileName(), model->fileName());
    EXPECT_EQ(back->categoryGid(), model->categoryGid());
    EXPECT_EQ(back->moduleGid(), model->moduleGid());
}

TEST(LoaderModel, DamagedStreamsGiveTheDefaultModel)
{
    ModelRef model(Model::fromBytes({}));
    model->setFileName("C:\\book.xlsx");
    model->setCategory("1.2.3.4");
    model->setModule("\xCC\xEE\xE4\xF3\xEB\xFC 1.2");
    const std::string good = Model::bytesOf(model.m);
    // Every cut of the stream short of its end.
    for (std::size_t n = 0; n < good.size(); ++n) {
        // The cut may fall after a whole file name or category. Even then all three texts must be
        // empty: a stream is taken whole or not at all, never half a model.
        ModelRef back(Model::fromBytes(good.substr(0, n)));
        EXPECT_TRUE(back->fileName().IsEmpty() && back->categoryGid().IsEmpty() && back->moduleGid().IsEmpty()) << n;
    }
    // Each entry breaks another step of the reading: the tag, the class name, or a length.
    // "ModelMore" begins with the right name, so comparing only the first five characters would
    // let it through.
    std::vector<std::string> hostile = {
        std::string(2, '\0'),                                                // the null reference
        std::string("\xFF\xFF\x01\x00\x05\x00Graph", 11) + std::string(3, '\0'), // another class
        std::string("\xFF\xFF\x01\x00\x09\x00ModelMore", 15) + std::string(3, '\0'),
        std::string("\x01\x80", 2),                                          // a back reference
        header() + std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 7),           // a length of 2 GB
        header() + std::string("\xFF\xFE\xFF", 3) + "abc",                   // longer than the stream
        std::string(4096, '\xFF'),
    };
    for (const std::string& bytes : hostile) {
        ModelRef back(Model::fromBytes(bytes));
        EXPECT_TRUE(back->fileName().IsEmpty() && back->moduleGid().IsEmpty()) << bytes.size();
    }
    // The whole stream must still be read, or a reader that refuses everything would pass the
    // checks above.
    ModelRef back(Model::fromBytes(good));
    EXPECT_EQ(back->fileName(), CString("C:\\book.xlsx"));
}

// Six setter calls come before the first check and two of them repeat the text already held, which
// leaves four messages.
TEST(LoaderModel, EveryEffectiveSetterSendsOneChangeAndSameTextsNone)
{
    ModelRef model(Model::fromBytes({}));
    Recorder r;
    model->Attach(&r);
    model->setModule("1.2");
    model->setModule("1.2");
    model->setFileName("a.xlsx");
    model->setFileName("A.xlsx"); // letter case counts
    model->setCategory("1.0.0.0");
    model->setCategory("1.0.0.0");
    EXPECT_EQ(r.types, (std::vector<unsigned>{4111, 4111, 4111, 4111}));
    EXPECT_TRUE(model->isReady());
    // The model was ready with all three texts set; one empty text is enough to end that.
    model->setCategory("");
    EXPECT_FALSE(model->isReady());
    model->Detach(&r);
    EXPECT_EQ(r.refs, 0);
}

// Unlike the setters, info compares with nothing: an empty text is sent as well, and the line end
// arrives unchanged.
TEST(LoaderModel, InfoSendsItsTextEvenWhenEmpty)
{
    ModelRef model(Model::fromBytes({}));
    Recorder r;
    model->Attach(&r);
    model->info("");
    model->info(CString("line\r\n"));
    EXPECT_EQ(r.types, (std::vector<unsigned>{4112, 4112}));
    EXPECT_EQ(r.texts, (std::vector<std::string>{"", "line\r\n"}));
    model->Detach(&r);
}

// Each Attach takes a reference and an entry of its own, so one change is heard twice. Detach
// removes every entry of the observer, so the count falls from 2 to 0 and the change to "y"
// reaches nobody.
TEST(LoaderModel, AnObserverAttachedTwiceHearsTwiceAndOneDetachReleasesBoth)
{
    ModelRef model(Model::fromBytes({}));
    Recorder r;
    model->Attach(&r);
    model->Attach(&r);
    EXPECT_EQ(r.refs, 2);
    model->setModule("x");
    EXPECT_EQ(r.types.size(), 2u);
    model->Detach(&r);
    EXPECT_EQ(r.refs, 0);
    model->setModule("y");
    EXPECT_EQ(r.types.size(), 2u);
}

// Both messages go through execute, which answers 0 and leaves nothing on the undo list, so undo
// and redo have no command to give back.
TEST(LoaderModel, MessagesAreNeverRecordedForUndo)
{
    ModelRef model(Model::fromBytes({}));
    CmdChanged changed;
    CmdProgressBorders borders(0, 5);
    EXPECT_EQ(model->execute(&changed), 0);
    EXPECT_EQ(model->execute(&borders), 0);
    EXPECT_EQ(model->undoCount(), 0u);
    EXPECT_EQ(model->undo(), nullptr);
    EXPECT_EQ(model->redo(), nullptr);
    EXPECT_EQ(model->limit(), 1024);
    CString text;
    borders.Sprint(text);
    EXPECT_EQ(text, CString("set progress borders"));
    EXPECT_EQ(CmdProgressStep().GetTypeID(), 4114u);
    EXPECT_EQ(CmdProgressEnd().GetTypeID(), 4115u);
}

TEST(LoaderModel, QueryGuidAnswersTheSubjectAndTheCountOnly)
{
    ModelRef model(Model::fromBytes({}));
    void* p = nullptr;
    EXPECT_TRUE(model->QueryGuid(IID_ISubject, &p));
    EXPECT_TRUE(model->QueryGuid(IID_IQueryGuid, &p));
    EXPECT_TRUE(model->QueryGuid(IID_IRefCount, &p));
    // The pointer still holds the answer of the query before, so the null checked next shows that
    // a refusal clears it.
    EXPECT_FALSE(model->QueryGuid(IID_MvcCommand, &p));
    EXPECT_EQ(p, nullptr);
}

TEST(LoaderModel, TheStreamInACompoundFileReadsBackWithOlefileAndStruct)
{
    // The inner block closes both storages before the script opens the file and before it is
    // opened again below, as each opening here is exclusive.
    const std::string file = oletest::tempPath("set.storage");
    {
        std::unique_ptr<stg::Storage> root;
        ASSERT_TRUE(SUCCEEDED(stg::createFile(file, stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE | stg::STGM_CREATE, &root)));
        std::unique_ptr<stg::Storage> node;
        ASSERT_TRUE(SUCCEEDED(root->createStorage(u"1234", stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE | stg::STGM_CREATE, &node)));
        ModelRef model(Model::fromBytes({}));
        model->setFileName("\xEA\xED\xE8\xE3\xE0.xlsx"); // "книга" in Windows-1251
        model->setCategory("1.2.3.4");
        model->setModule(CString(std::string(300, 'm')));
        ASSERT_TRUE(Model::writeTo(*node, model.m));
        // Written again: the stream is replaced, not appended to.
        ASSERT_TRUE(Model::writeTo(*node, model.m));
        ASSERT_TRUE(SUCCEEDED(node->commit()));
        node.reset();
        ASSERT_TRUE(SUCCEEDED(root->commit()));
    }
    // The script follows the length bytes by itself, without the loader's reader. It cuts each
    // text to 12 characters, so the 300 letters print as twelve, and its last field is True only
    // when nothing follows the third text, which a second model appended by the second write would
    // break.
    const oletest::Run run = oletest::python(R"(
import olefile, struct, sys
ole = olefile.OleFileIO(sys.argv[1])
data = ole.openstream(['1234', 'SheetLoaderModel']).read()
tag, schema, n = struct.unpack_from('<HHH', data, 0)
pos = 6 + n
out = [hex(tag), str(schema), data[6:pos].decode('ascii')]
for _ in range(3):
    length = data[pos]; pos += 1
    if length == 0xFF:
        length, = struct.unpack_from('<H', data, pos); pos += 2
        if length == 0xFFFF:
            length, = struct.unpack_from('<I', data, pos); pos += 4
    out.append(data[pos:pos + length].decode('cp1251')[:12]); pos += length
out.append(str(pos == len(data)))
print('|'.join(out))
)", {file});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "0xffff|1|Model|книга.xlsx|1.2.3.4|mmmmmmmmmmmm|True\n");

    std::unique_ptr<stg::Storage> root;
    ASSERT_TRUE(SUCCEEDED(stg::openFile(file, stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE, &root)));
    std::unique_ptr<stg::Storage> node;
    ASSERT_TRUE(SUCCEEDED(root->openStorage(u"1234", stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE, &node)));
    // The same file through the loader's own reader; the module's 300 characters use the
    // three-byte length.
    ModelRef back(Model::readFrom(*node));
    EXPECT_EQ(back->categoryGid(), CString("1.2.3.4"));
    EXPECT_EQ(back->moduleGid().GetLength(), 300);
}

// The root itself serves as the node here: first it has no such stream, then one of zero length.
TEST(LoaderModel, ANodeWithoutTheStreamOrWithAnEmptyOneGivesTheDefaultModel)
{
    const std::string file = oletest::tempPath("empty.storage");
    std::unique_ptr<stg::Storage> root;
    ASSERT_TRUE(SUCCEEDED(stg::createFile(file, stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE | stg::STGM_CREATE, &root)));
    {
        ModelRef none(Model::readFrom(*root));
        EXPECT_TRUE(none->fileName().IsEmpty());
    }
    std::unique_ptr<stg::Stream> stream;
    ASSERT_TRUE(SUCCEEDED(root->createStream(u"SheetLoaderModel", stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE | stg::STGM_CREATE, &stream)));
    // The stream was opened exclusively, so it is closed before readFrom opens it by the same
    // name.
    stream.reset();
    ModelRef empty(Model::readFrom(*root));
    EXPECT_TRUE(empty->fileName().IsEmpty());
}
