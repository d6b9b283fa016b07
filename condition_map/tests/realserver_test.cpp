// The map over parameters that the real data server made in a private folder: which parameters a
// drop or a jump adds (outflow ones themselves, analog and discrete ones through their outflow
// parameter, the rest not at all), each once, as one undo step; the component's name; the popup
// line of a value found in the history at the instant, with the parameter's own record.
#include "mapfixture.h"

#include "condition_map/conditionframe.h"
#include "condition_map/links.h"
#include "core/model/describeparameter.h"
#include "core/types/stringconvert.h"
#include "dataserver/store/tests/realserver.h"
#include "platform/mfc/codepage.h"
#include "runtime/devruntime.h"
#include "runtime/records/describe.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace cmap;
using namespace maptest;

namespace {

// Seven parameters of registrator 1 cover the cases the tests need: 10 and 11 are outflow
// parameters, 1 is analog and leads to 10, 2 is discrete and leads to 11, 3 has no outflow
// parameter, 4 points at number 77, which SetUp never adds, and 5 is a string that does carry an
// outflow reference.
class RealMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The runtime is installed for the whole process, while SetUp runs before each test, so a
        // later test must find it in place and not install it again.
        if (!runtime::devRuntimeInstalled())
            DevRuntimeInstall();
        session.emplace();
        // A fatal check: if the session did not open, SetUp returns here and add() never uses it.
        ASSERT_TRUE(session->ok()) << session->reason();
        add(10, CDescribeOfParameter::TypeOutflow, "Нештатные цеха 1", 0);
        add(11, CDescribeOfParameter::TypeOutflow, "Нештатные цеха 2", 0);
        add(1, CDescribeOfParameter::TypeAnalog, "Давление на входе", 10);
        add(2, CDescribeOfParameter::TypeDiscrete, "Задвижка", 11);
        add(3, CDescribeOfParameter::TypeAnalog, "Без выхода", 0);
        add(4, CDescribeOfParameter::TypeDiscrete, "Выход потерян", 77);
        add(5, CDescribeOfParameter::TypeString, "Текст", 10);
    }
    void TearDown() override { session.reset(); }

    // Builds one record, hands it to the session and then gives up its own hold on the image. The
    // check on session->add is not fatal, so the release also runs when the session refuses the
    // record.
    void add(std::uint16_t number, std::uint32_t type, const char* name, std::uint16_t outflow, std::uint16_t registrator = 1)
    {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* r = static_cast<CDescribeOfParameter*>(image);
        r->gid = CGID_Par(registrator, number);
        r->type = type;
        r->status |= CDescribe::StatusEnableWork;
        // An outflow of 0 means none and is stored as the pair 0xFFFF, 0xFFFF. Any other number is
        // taken under registrator 1, whatever registrator the parameter itself has.
        r->gidOutflow = outflow ? CGID_Par(1, outflow) : CGID_Par(0xFFFF, 0xFFFF);
        // The literals are UTF-8 and the record takes Windows-1251 bytes. The converted array is a
        // temporary that lives to the end of this statement, so SetName has to finish with the
        // pointer before it returns.
        r->SetName(TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(name)).constData());
        EXPECT_NE(session->add(CGID_List::GID_ListOfParameter, image), nullptr) << name;
        CDescribe::ReleaseDescribe(image);
    }
    static DescribeParameter p(std::uint16_t number) { return DescribeParameter::find(GID_Par(1, number)); }

    std::optional<realserver::Session> session;
};

// Keeps the order of the components, so a comparison with an expected list checks the order as
// well as the content. The registrator is dropped.
std::vector<std::uint16_t> numbers(const CConditionModel& model)
{
    std::vector<std::uint16_t> out;
    for (const auto& c : model.Components())
        out.push_back(c->GetGID().idParameter());
    return out;
}

} // namespace

TEST_F(RealMap, AddedParametersResolveToTheirOutflowParametersEachOnceAsOneStep)
{
    ConditionModelPtr model(new CConditionModel);
    struct Case {
        std::vector<std::uint16_t> given;
        bool accepted;
        std::vector<std::uint16_t> components; // after the call, on an empty map
    };
    // In the third case 1 leads to 10, 10 is then there already, 2 leads to 11, and 11 and the
    // second 2 add nothing, which leaves {10, 11}. In {3, 4, 5, 2} one usable parameter is enough
    // for the list to be accepted.
    const Case cases[] = {
        {{10}, true, {10}},
        {{1}, true, {10}},
        {{1, 10, 2, 11, 2}, true, {10, 11}},
        {{3}, false, {}},
        {{4}, false, {}},
        {{5}, false, {}},
        {{3, 4, 5, 2}, true, {11}},
        {{}, false, {}},
    };
    for (const Case& c : cases) {
        QList<DescribeParameter> list;
        for (std::uint16_t n : c.given)
            list.append(p(n));
        EXPECT_EQ(CConditionModel::AcceptsParameters(list), c.accepted) << c.given.size();
        model->clearStacks();
        // The map is emptied through commands, from the back. The fatal check also ends the loop
        // if a command fails, since the list would then never become empty.
        while (!model->Components().empty())
            ASSERT_EQ(model->execute(new CCmdDestroyComp(model.get(), model->Components().back().get())), 1);
        // The destroy commands have filled the undo stack again; without this second clearing they
        // would be counted in undoCount below.
        model->clearStacks();
        EXPECT_EQ(model->AddParameters(list), static_cast<int>(c.components.size()));
        EXPECT_EQ(numbers(*model), c.components);
        // Two components added by one call still make a single undo entry, and a call that adds
        // nothing makes none.
        EXPECT_EQ(model->undoCount(), c.components.empty() ? 0u : 1u);
    }
    // A parameter already on the map adds nothing and records nothing.
    ASSERT_EQ(model->AddParameters({p(2)}), 1);
    model->clearStacks();
    // The map holds 11 at this point: 2 leads to it and 11 is it, so both are duplicates by
    // different routes.
    EXPECT_EQ(model->AddParameters({p(2), p(11)}), 0);
    EXPECT_EQ(model->undoCount(), 0u);
    // The step undone removes all it added.
    ASSERT_EQ(model->AddParameters({p(10)}), 1);
    EXPECT_EQ(numbers(*model), (std::vector<std::uint16_t>{11, 10}));
    ASSERT_NE(model->undo(), nullptr);
    EXPECT_EQ(numbers(*model), (std::vector<std::uint16_t>{11}));
    model->clearStacks();
    model->Detach();
}

TEST_F(RealMap, AComponentNamesItsParameterAndAPopupLineShowsTheValueAtTheInstant)
{
    Zone z("Europe/Moscow");
    ConditionModelPtr model(new CConditionModel);
    model->SetDay(localTime(2024, 6, 15));
    SmartPtr<CConditionComp> comp(new CConditionComp(GID_Par(1, 10)));
    EXPECT_EQ(cp1251::toUtf8(comp->ParameterName().view()), "Нештатные цеха 1");

    // Ignores the line id and keeps the last text written, so both queries below report into the
    // same string.
    struct Popup : IPopupLines {
        CString LineText(UINT) const override { return text; }
        bool SetLineText(UINT, const CString& t) override
        {
            text = t;
            return true;
        }
        CString text;
    } popup;
    model->SetPopupMenu(&popup);
    const TimeUlvo instant = localTime(2024, 6, 15, 8, 30);
    SmartPtr<QueryHistoryComp> query(new QueryHistoryComp);
    ASSERT_TRUE(query->Start(model.get(), GID_Par(1, 1), instant, 301));
    CVectorEvent* v = rawVector({{instant, 0, 1}});
    (*v)[0].SetFloat(12.5f);
    query->OnReplyHistory(v);
    const std::string line = cp1251::toUtf8(popup.text.view());
    const std::string head = cp1251::toUtf8(QueryHistoryComp::InstantText(instant).view()) + "   ";
    // rfind with position 0 can match at the very start only, so this is a test for a prefix.
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    // Looks for the whole part of 12.5 alone, which leaves the way the fraction is written open.
    EXPECT_NE(line.find("12"), std::string::npos) << line;
    // Later than the instant: the name and the missing text.
    SmartPtr<QueryHistoryComp> later(new QueryHistoryComp);
    ASSERT_TRUE(later->Start(model.get(), GID_Par(1, 1), instant, 302));
    // One event lies a second before the instant and one a second after. Neither may stand for the
    // value at the instant itself.
    later->OnReplyHistory(rawVector({{TimeUlvo(instant.value() - kSecond), 0, 1}, {TimeUlvo(instant.value() + kSecond), 0, 1}}));
    // The name is that of parameter 1, the one asked for, and not of its outflow parameter 10.
    EXPECT_EQ(cp1251::toUtf8(popup.text.view()), head + "Давление на входе [Значение в истории не найдено]");
    query->Stop();
    later->Stop();
    // popup is declared after the model and so is destroyed before it; the model must not be left
    // with its address.
    model->SetPopupMenu(nullptr);
}

TEST_F(RealMap, AReportNamesEachParameterOfTheDaysEventsOnceInOrderOfFirstAppearance)
{
    Zone z("UTC");
    ConditionModelPtr model(new CConditionModel);
    model->SetDay(localTime(2024, 6, 15));
    SmartPtr<CConditionComp> comp(new CConditionComp(GID_Par(1, 10)));
    ASSERT_EQ(model->execute(new CCmdCreateComp(model.get(), comp.get())), 1);
    const qint64 t = localTime(2024, 6, 15, 9).value();
    comp->OnReplyHistory(rawVector({{TimeUlvo(t), GID_Par(1, 2).toUINT(), 3},
                                    {TimeUlvo(t + kMinute), GID_Par(1, 1).toUINT(), 2},
                                    {TimeUlvo(t + 2 * kMinute), GID_Par(1, 2).toUINT(), 1},
                                    {TimeUlvo(t + 3 * kMinute), GID_Par(1, 999).toUINT(), 1}, // no such parameter
                                    {TimeUlvo(t + 4 * kMinute), GID_Par(1, 1).toUINT(), 0}}));
    // The five events name 2, 1, 2, 999 and 1. Repeats are dropped and 999 resolves to no record,
    // which leaves 2 and then 1.
    const report::CContext request = MakeReportRequest(*model, nullptr);
    ASSERT_EQ(request.parameters.size(), 2);
    EXPECT_EQ(request.parameters[0].gid(), GID_Par(1, 2));
    EXPECT_EQ(request.parameters[1].gid(), GID_Par(1, 1));
    model->clearStacks();
    model->Detach();
}

TEST_F(RealMap, AJumpToAnotherDeviceNamesTheDaysAnalogAndDiscreteParametersOnce)
{
    Zone z("Europe/Berlin");
    // The counter every WKS10 map carries: an analog parameter, and still never handed over.
    add(505, CDescribeOfParameter::TypeAnalog, "Счётчик", 0, 11);
    // Proves that the counter can be found, so its absence from the result below comes from the
    // rule and not from a failed lookup.
    ASSERT_TRUE(DescribeParameter::find(GID_Par(11, 505)).isValid());
    ConditionModelPtr model(new CConditionModel);
    model->SetDay(localTime(2024, 10, 27));
    SmartPtr<CConditionComp> comp(new CConditionComp(GID_Par(1, 10)));
    ASSERT_EQ(model->execute(new CCmdCreateComp(model.get(), comp.get())), 1);
    // On this day Berlin's clocks go back from 03:00 to 02:00, so 02:30 occurs twice. The events
    // are offsets from one tick value, which keeps their order clear whichever of the two is
    // meant.
    const qint64 t = localTime(2024, 10, 27, 2, 30).value();
    comp->OnReplyHistory(rawVector({{TimeUlvo(t), GID_Par(1, 10).toUINT(), 3},   // an outflow parameter
                                    {TimeUlvo(t + kMinute), GID_Par(1, 2).toUINT(), 2},
                                    {TimeUlvo(t + 2 * kMinute), GID_Par(1, 5).toUINT(), 1}, // a string
                                    {TimeUlvo(t + 3 * kMinute), GID_Par(11, 505).toUINT(), 1},
                                    {TimeUlvo(t + 4 * kMinute), GID_Par(1, 1).toUINT(), 1},
                                    {TimeUlvo(t + 5 * kMinute), GID_Par(1, 2).toUINT(), 4}}));
    // Of the events' parameters 10, 2, 5, 505, 1 and 2, the outflow one, the string and the
    // counter fall out and the second 2 is a repeat, which leaves 2 and then 1.
    const QList<DescribeParameter> parameters = JumpParameters(*model);
    ASSERT_EQ(parameters.size(), 2);
    EXPECT_EQ(parameters[0].gid(), GID_Par(1, 2));
    EXPECT_EQ(parameters[1].gid(), GID_Par(1, 1));
    model->clearStacks();
    model->Detach();
}
