// Rig template files: save and load between rigs, byte-identical round trips, what an old or damaged file does,
// and the undo of a template load.
#include "rigsystem_fixture.h"

#include "extra/fileio.h"
#include "schemas/rigtemplate_generated.h"

#include <orvane/hostui.h>
#include <orvane/scriptvalue.h>

#include <QFile>

#include <sys/stat.h>

using namespace rigsys;

namespace {

class RigTemplates : public Fixture {
protected:
    std::wstring Path(const wchar_t* name) { return home.path().toStdWString() + L"/" + name; }
    // A rig with a changed type, counts, positions and extras (added in their sorted order).
    RigSystem* MakeHorse()
    {
        RigSystem* rig = MakeRig();
        rig->SetType(RigType_Quadruped);
        rig->pblock->SetValue(rig_tail_controls, 0, 5);
        rig->pblock->SetValue(rig_helper_size, 0, 42.0f);
        rig->pblock->SetValue(rig_name, 0, L"Horse");
        rig->pblock->SetValue(rig_color_3, 0, Point3(0.1f, 0.2f, 0.3f));
        rig->AddExtra(L"ear", L"head", RigSide_Both, 3, 5, true);
        rig->AddExtra(L"mane", L"neck_1", -1, 4, 2, false);
        rig->points[Pt(rig, L"r_hand")].pos = Point3(-0.3f, -0.4f, 0.1f);
        rig->points[Pt(rig, L"l_ear_2")].pos = Point3(0.3f, -0.1f, 1.3f);
        return rig;
    }
};

TEST_F(RigTemplates, SaveLoadSaveGivesTheSameBytes)
{
    RigSystem* rig = MakeHorse();
    ASSERT_TRUE(rig->Save(Path(L"horse.rig")));
    RigSystem* fresh = MakeRig();
    ASSERT_TRUE(fresh->Load(Path(L"horse.rig")));
    EXPECT_EQ(theHold.UndoLabel(), L"Load Rig Template");
    EXPECT_EQ(fresh->GetType(), RigType_Quadruped);
    EXPECT_EQ(fresh->GetParamInt(rig_tail_controls), 5);
    EXPECT_FLOAT_EQ(fresh->GetHelperSize(), 42.0f);
    EXPECT_STREQ(fresh->pblock->GetStr(rig_name, 0), L"Horse");
    ASSERT_EQ(fresh->GetNumExtras(), 2);
    EXPECT_EQ(fresh->GetExtraNumBones(0), 5);
    EXPECT_TRUE(fresh->GetExtraUseBones(0));
    EXPECT_EQ(fresh->GetExtraNumControls(1), 4);
    EXPECT_EQ(fresh->GetExtraSide(0), RigSide_Both);
    EXPECT_TRUE(Near(fresh->ResolvePointPos(Pt(fresh, L"r_hand")), Point3(-0.3f, -0.4f, 0.1f)));
    EXPECT_TRUE(Near(fresh->ResolvePointPos(Pt(fresh, L"l_ear_2")), Point3(0.3f, -0.1f, 1.3f)));
    ASSERT_TRUE(fresh->Save(Path(L"again.rig")));
    ByteBuffer a, b;
    ASSERT_TRUE(ReadFileBytes(a, Path(L"horse.rig")));
    ASSERT_TRUE(ReadFileBytes(b, Path(L"again.rig")));
    EXPECT_EQ(a, b);
    EXPECT_EQ(fresh->GetNumPoints(), rig->GetNumPoints());
}

TEST_F(RigTemplates, UndoOfALoadRestoresTheRig)
{
    RigSystem* rig = MakeHorse();
    ASSERT_TRUE(rig->Save(Path(L"horse.rig")));
    RigSystem* other = MakeRig();
    other->AddExtra(L"fin", L"spine_2", -1, 2, 2, false);
    other->points[Pt(other, L"r_hand")].pos = Point3(-2, 0, 0);
    const int before = other->GetNumPoints();
    ASSERT_TRUE(other->Load(Path(L"horse.rig")));
    EXPECT_EQ(other->FindPointByName(L"fin_1"), -1);
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(other->GetType(), 0);
    ASSERT_EQ(other->GetNumExtras(), 1);
    EXPECT_EQ(other->GetExtraName(0), L"fin");
    EXPECT_EQ(other->GetNumPoints(), before);
    EXPECT_TRUE(Near(other->ResolvePointPos(Pt(other, L"r_hand")), Point3(-2, 0, 0)));
}

TEST_F(RigTemplates, ATemplateWithoutExtrasLeavesNoOrphanPoints)
{
    RigSystem* rig = MakeRig();
    ASSERT_TRUE(rig->Save(Path(L"plain.rig")));
    RigSystem* other = MakeRig();
    other->AddExtra(L"fin", L"spine_2", -1, 2, 2, false);
    ASSERT_TRUE(other->Load(Path(L"plain.rig")));
    EXPECT_EQ(other->GetNumExtras(), 0);
    EXPECT_EQ(other->FindPointByName(L"fin_1"), -1);
    EXPECT_EQ(other->GetNumPoints(), 112);
    EXPECT_LT(other->selectedComponent, RigComp_Extra);
}

TEST_F(RigTemplates, OlderFilesAndOutOfRangeValues)
{
    // A template as older writers made it: one count per extra and no bone fields; and every parameter table is
    // applied as the file gives it, a huge count, a side, heads and a size past their ranges and "Active" among
    // them, but not the created-nodes table.
    flatbuffers::FlatBufferBuilder b;
    const auto pname = b.CreateString("r_hand");
    const Veltrik::Fb::Vec3 pos(-0.5f, 0.0f, 0.5f);
    std::vector<flatbuffers::Offset<Veltrik::Fb::RigTemplatePoint>> pts{
        Veltrik::Fb::CreateRigTemplatePoint(b, pname, &pos)};
    std::vector<flatbuffers::Offset<Veltrik::Fb::ParamValue>> params;
    const struct {
        ParamID id;
        int value;
    } ints[] = {{rig_spine_controls, 2000000000}, {rig_toes, 2}, {rig_side, 3}, {rig_heads, 2}, {rig_active, 0}};
    for (const auto& row : ints) {
        Veltrik::Fb::ParamValueBuilder v(b);
        v.add_id(static_cast<uint16_t>(row.id));
        v.add_type(row.id == rig_active ? TYPE_BOOL : TYPE_INT);
        v.add_intValue(row.value);
        params.push_back(v.Finish());
    }
    Veltrik::Fb::ParamValueBuilder size(b);
    size.add_id(rig_helper_size);
    size.add_type(TYPE_WORLD);
    size.add_floatValue(-20.0f);
    params.push_back(size.Finish());
    Veltrik::Fb::ParamValueBuilder nodes(b);
    nodes.add_id(rig_nodes);
    nodes.add_type(TYPE_INT);
    nodes.add_intValue(7);
    params.push_back(nodes.Finish());
    const auto ename = b.CreateString("fin"), eparent = b.CreateString("spine_2");
    Veltrik::Fb::RigTemplateExtraBuilder e(b);
    e.add_name(ename);
    e.add_parent(eparent);
    e.add_count(3);
    std::vector<flatbuffers::Offset<Veltrik::Fb::RigTemplateExtra>> extras{e.Finish()};
    const auto pv = b.CreateVector(pts);
    const auto av = b.CreateVector(params);
    const auto ev = b.CreateVector(extras);
    b.Finish(Veltrik::Fb::CreateRigTemplate(b, pv, av, ev));
    const std::vector<BYTE> bytes(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
    RigSystem* rig = MakeRig();
    ASSERT_TRUE(rig->ReadRigTemplate(bytes));
    EXPECT_EQ(rig->GetParamInt(rig_spine_controls), 2000000000);
    EXPECT_EQ(rig->GetParamInt(rig_toes), 2);
    EXPECT_EQ(rig->GetParamInt(rig_side), 3);
    EXPECT_EQ(rig->GetParamInt(rig_heads), 2);
    EXPECT_EQ(rig->pblock->GetFloat(rig_helper_size, 0), -20.0f);
    EXPECT_EQ(rig->pblock->Count(rig_nodes), 0);
    // The layout reads the count held at 99 and lays out no head for heads 2.
    EXPECT_GE(rig->FindPointByName(L"spine_99"), 0);
    EXPECT_EQ(rig->FindPointByName(L"spine_100"), -1);
    EXPECT_EQ(rig->FindPointByName(L"head"), -1);
    // "Active" off: CreateRig builds nothing.
    EXPECT_EQ(rig->pblock->GetInt(rig_active, 0), 0);
    const int before = GetCOREInterface()->GetRootNode()->NumberOfChildren();
    EXPECT_FALSE(rig->CreateRig());
    EXPECT_EQ(GetCOREInterface()->GetRootNode()->NumberOfChildren(), before);
    EXPECT_EQ(rig->pblock->Count(rig_nodes), 0);
    ASSERT_EQ(rig->GetNumExtras(), 1);
    EXPECT_EQ(rig->GetExtraNumControls(0), 3);
    EXPECT_EQ(rig->GetExtraNumBones(0), 2);
    EXPECT_FALSE(rig->GetExtraUseBones(0));
    EXPECT_EQ(rig->GetExtraSide(0), RigSide_Right);
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_hand")), Point3(-0.5f, 0, 0.5f)));
}

TEST_F(RigTemplates, DamagedFilesAreRefusedAndChangeNothing)
{
    RigSystem* rig = MakeHorse();
    ASSERT_TRUE(rig->Save(Path(L"horse.rig")));
    ByteBuffer good;
    ASSERT_TRUE(ReadFileBytes(good, Path(L"horse.rig")));
    RigSystem* other = MakeRig();
    other->points[Pt(other, L"r_hand")].pos = Point3(-2, 0, 0);
    const std::vector<RigPoint> points = other->points;
    theHold.ClearUndoBuffer();
    std::vector<ByteBuffer> bad{ByteBuffer{}, ByteBuffer{1, 2, 3}, ByteBuffer(good.begin(), good.begin() + good.size() / 2)};
    ByteBuffer flipped = good;
    flipped[0] = 0xFF;
    flipped[1] = 0xFF;
    bad.push_back(flipped);
    // Read from code, from a script and from the dialog: the code's call and the dialog show the reason in a
    // message box, the script function stops the script with it (and shows nothing).
    OrvaneSDK::HostUI& ui = OrvaneSDK::GetHostUI();
    for (size_t k = 0; k < bad.size(); ++k) {
        ASSERT_TRUE(WriteFileBytes(bad[k], Path(L"bad.rig")));
        ui.Reset();
        EXPECT_FALSE(other->Load(Path(L"bad.rig"))) << k;
        EXPECT_EQ(ui.Messages().size(), 1u) << k;
        std::wstring error;
        EXPECT_FALSE(other->ReadRigTemplate(bad[k], &error)) << k;
        EXPECT_FALSE(error.empty());
        ui.Reset();
        FPParams args;
        args.Add(FPValue(TYPE_FILENAME, Path(L"bad.rig")));
        try {
            other->Invoke(IRigSystem::fnLoad, &args);
            ADD_FAILURE() << "no script error for file " << k;
        } catch (const OrvaneSDK::Script::ScriptError& e) {
            const std::wstring why = L"\"" + Path(L"bad.rig") + L"\" cannot be loaded: " + error + L". The rig is unchanged.";
            EXPECT_NE(e.text().find(why), std::wstring::npos) << N(e.text());
        }
        EXPECT_TRUE(ui.Messages().empty()) << k;
        ui.QueueAnswer(OrvaneSDK::UIAnswer::Path(Path(L"bad.rig")));
        EXPECT_FALSE(other->LoadDlg()) << k;
        ASSERT_EQ(ui.Messages().size(), 1u) << k;
        EXPECT_NE(ui.Messages()[0].text.find(L"cannot be loaded: " + error), std::wstring::npos) << k;
    }
    ui.Reset();
    EXPECT_EQ(other->GetType(), 0);
    ASSERT_EQ(other->GetNumPoints(), static_cast<int>(points.size()));
    EXPECT_TRUE(Near(other->ResolvePointPos(Pt(other, L"r_hand")), Point3(-2, 0, 0)));
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
    EXPECT_FALSE(other->Load(Path(L"missing.rig")));
    EXPECT_FALSE(rig->Save(Path(L"no/such/folder/x.rig")));
}

// The script functions answer nothing: a file that cannot be written or read is a script error with the reason.
// A name with a null character in it is refused whole, as the host refuses it, never cut short to the file named
// by the part before it.
TEST_F(RigTemplates, ScriptCallsSayWhyAFileFailed)
{
    RigSystem* rig = MakeHorse();
    ASSERT_TRUE(rig->Save(Path(L"horse.rig")));
    RigSystem* other = MakeRig();
    const std::wstring withNul = Path(L"horse.rig") + std::wstring(1, L'\0') + L"x";
    const struct {
        IRigSystem::FunctionId fn;
        std::wstring path;
        std::string error;
    } rows[] = {
        {IRigSystem::fnLoad, Path(L"missing.rig"), "Cannot read"},
        {IRigSystem::fnLoad, withNul, "null character"},
        {IRigSystem::fnSave, Path(L"saved.rig") + std::wstring(1, L'\0') + L"x", "null character"},
        {IRigSystem::fnSave, Path(L"no/such/folder/x.rig"), "Cannot write"},
    };
    for (const auto& row : rows) {
        FPParams args;
        args.Add(FPValue(TYPE_FILENAME, row.path));
        try {
            other->Invoke(row.fn, &args);
            ADD_FAILURE() << "no error for " << N(row.path);
        } catch (const OrvaneSDK::Script::ScriptError& e) {
            EXPECT_NE(N(e.text()).find(row.error), std::string::npos) << N(e.text());
        }
    }
    EXPECT_EQ(other->GetType(), RigType_Biped);
    EXPECT_EQ(other->GetNumExtras(), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdWString(Path(L"saved.rig"))));
    // The good name still loads through the script function.
    FPParams good;
    good.Add(FPValue(TYPE_FILENAME, Path(L"horse.rig")));
    EXPECT_EQ(other->Invoke(IRigSystem::fnLoad, &good), FPS_OK);
    EXPECT_EQ(other->GetType(), RigType_Quadruped);
}

// The dialog's save shows a failed write in a message box with the reason (here a named pipe that no program
// reads, which fails at once).
TEST_F(RigTemplates, SaveDialogShowsAFailedWrite)
{
    RigSystem* rig = MakeRig();
    ASSERT_EQ(::mkfifo(QFile::encodeName(QString::fromStdWString(Path(L"pipe.rig"))).constData(), 0600), 0);
    OrvaneSDK::HostUI& ui = OrvaneSDK::GetHostUI();
    ui.Reset();
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Path(Path(L"pipe.rig")));
    EXPECT_FALSE(rig->SaveDlg());
    const std::vector<OrvaneSDK::UIRecord> shown = ui.Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text.rfind(L"Cannot write " + Path(L"pipe.rig") + L": ", 0), 0u) << N(shown[0].text);
    // A save that works shows nothing.
    ui.Reset();
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Path(Path(L"fine.rig")));
    EXPECT_TRUE(rig->SaveDlg());
    EXPECT_TRUE(ui.Messages().empty());
    ui.Reset();
}

// What a rig holds, a template keeps: a rig of as many extras as it may hold saves and loads whole; the next extra
// is refused by AddExtra itself (a script's call says why), so no template of more is ever written.
TEST_F(RigTemplates, ARigOfAsManyExtrasAsItHoldsRoundTrips)
{
    RigSystem* rig = MakeRig();
    for (int k = 0; k < kMaxRigExtras; ++k)
        ASSERT_TRUE(rig->AddExtra(L"x" + std::to_wstring(k), L"", RigSide_Center, 1 + k % 3, 2, false)) << k;
    ASSERT_EQ(rig->GetNumExtras(), kMaxRigExtras);
    const int points = rig->GetNumPoints();
    EXPECT_FALSE(rig->AddExtra(L"one more", L"", RigSide_Center, 1, 2, false));
    FPParams args;
    args.Add(TYPE_STRING, L"one more").Add(TYPE_STRING, L"").Add(TYPE_ENUM, int{RigSide_Center});
    args.Add(TYPE_INT, 1).Add(TYPE_INT, 2).Add(TYPE_bool, false);
    try {
        rig->Invoke(IRigSystem::fnAddExtra, &args);
        ADD_FAILURE() << "no error for an extra past the limit";
    } catch (const OrvaneSDK::Script::ScriptError& e) {
        EXPECT_NE(N(e.text()).find("at most 256 extras"), std::string::npos) << N(e.text());
    }
    EXPECT_EQ(rig->GetNumExtras(), kMaxRigExtras);
    EXPECT_EQ(rig->GetNumPoints(), points);

    ASSERT_TRUE(rig->Save(Path(L"extras.rig")));
    RigSystem* fresh = MakeRig();
    std::wstring why;
    ASSERT_TRUE(fresh->LoadTemplateFile(Path(L"extras.rig"), &why)) << N(why);
    ASSERT_EQ(fresh->GetNumExtras(), kMaxRigExtras);
    EXPECT_EQ(fresh->GetNumPoints(), points);
    for (int k = 0; k < kMaxRigExtras; ++k)
        EXPECT_EQ(fresh->GetExtraNumControls(k), rig->GetExtraNumControls(k)) << k;
}

// A template holds one table per guide point, however many the counts make (about a million with every count at
// 99): a buffer of more tables than the verifier's default limit is read, not called damaged.
TEST_F(RigTemplates, ATemplateOfAMillionPointsIsRead)
{
    flatbuffers::FlatBufferBuilder b(32u << 20);
    std::vector<flatbuffers::Offset<Veltrik::Fb::RigTemplatePoint>> points;
    constexpr int kPoints = 1000001;
    points.reserve(kPoints);
    RigSystem* rig = MakeRig();
    const std::string first = WideToUtf8(rig->GetPointName(0));
    for (int k = 0; k < kPoints; ++k) {
        const Veltrik::Fb::Vec3 pos(0.5f, 0.25f, static_cast<float>(k % 3));
        points.push_back(Veltrik::Fb::CreateRigTemplatePoint(b, k == kPoints - 1 ? b.CreateString(first) : 0, &pos));
    }
    const auto pv = b.CreateVector(points);
    b.Finish(Veltrik::Fb::CreateRigTemplate(b, pv, 0, 0));
    const std::vector<BYTE> bytes(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
    std::wstring error;
    EXPECT_TRUE(rig->ReadRigTemplate(bytes, &error)) << N(error);
    EXPECT_TRUE(Near(rig->points[0].pos, Point3(0.5f, 0.25f, static_cast<float>((kPoints - 1) % 3))));
}

// A template whose counts take the rig past the node cap (written by a rig they were given unchecked) is refused
// before anything changes, with the reason; its guides would take minutes and gigabytes to lay out.
TEST_F(RigTemplates, ATemplatePastTheNodeCapIsRefused)
{
    RigSystem* rig = MakeRig();
    rig->pblock->SetValue(rig_fingers, 0, 99);
    rig->pblock->SetValue(rig_finger_bones, 0, 99);
    ASSERT_TRUE(rig->Save(Path(L"far.rig")));
    RigSystem* fresh = MakeRig();
    fresh->AddExtra(L"fin", L"", RigSide_Both, 2, 2, false);
    const int points = fresh->GetNumPoints();
    const int steps = theHold.NumUndoEntries();
    std::wstring why;
    EXPECT_FALSE(fresh->LoadTemplateFile(Path(L"far.rig"), &why));
    EXPECT_NE(why.find(L"cannot be loaded: the rig would have more than 20000 nodes. The rig is unchanged."),
              std::wstring::npos)
        << N(why);
    EXPECT_EQ(fresh->GetParamInt(rig_fingers), 5);
    EXPECT_EQ(fresh->GetNumExtras(), 1);
    EXPECT_EQ(fresh->GetNumPoints(), points);
    EXPECT_EQ(theHold.NumUndoEntries(), steps);
    // Counts stored with a float type code reach the int parameters (rounded) and are weighed as such.
    flatbuffers::FlatBufferBuilder b;
    const std::vector<flatbuffers::Offset<Veltrik::Fb::ParamValue>> params = {
        Veltrik::Fb::CreateParamValue(b, rig_fingers, TYPE_FLOAT, 0, 0, 99.0f),
        Veltrik::Fb::CreateParamValue(b, rig_finger_bones, TYPE_FLOAT, 0, 0, 98.6f)};
    const auto pv = b.CreateVector(params);
    b.Finish(Veltrik::Fb::CreateRigTemplate(b, 0, pv, 0));
    why.clear();
    EXPECT_FALSE(fresh->ReadRigTemplate(std::vector<BYTE>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize()),
                                        &why));
    EXPECT_NE(why.find(L"the rig would have more than 20000 nodes"), std::wstring::npos) << N(why);
    EXPECT_EQ(fresh->GetParamInt(rig_fingers), 5);
    EXPECT_TRUE(fresh->WithinNodeCap());
}

TEST_F(RigTemplates, OversizedTemplatesAreRefused)
{
    flatbuffers::FlatBufferBuilder b;
    std::vector<flatbuffers::Offset<Veltrik::Fb::RigTemplateExtra>> extras;
    for (int k = 0; k < 300; ++k) {
        const auto name = b.CreateString("x" + std::to_string(k));
        extras.push_back(Veltrik::Fb::CreateRigTemplateExtra(b, name, 0, 3, 1, 1, false));
    }
    const auto ev = b.CreateVector(extras);
    b.Finish(Veltrik::Fb::CreateRigTemplate(b, 0, 0, ev));
    const std::vector<BYTE> bytes(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
    RigSystem* rig = MakeRig();
    std::wstring error;
    EXPECT_FALSE(rig->ReadRigTemplate(bytes, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(rig->GetNumExtras(), 0);
    EXPECT_EQ(rig->GetNumPoints(), 112);
}

}  // namespace
