// Parameter values as FlatBuffers tables, checked against the schema through flatc's own text generator (an
// independent reader of the bytes) and applied back to a block.
#include "extra/flatbufferutil.h"
#include "extra/paramvalue.h"

#include "frame_fixture.h"

#include <flatbuffers/idl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace frametest;
using Veltrik::Fb::ParamValue;

// The JSON text of a finished ParamValue buffer, whitespace removed; fields left out of the table do not appear.
std::string Json(const std::vector<BYTE>& bytes)
{
    // The lambda runs on the first call only, so the schema is read and parsed once and every
    // later call shares the same parser. It is never deleted and lasts as long as the test
    // program.
    static flatbuffers::Parser* parser = [] {
        auto* p = new flatbuffers::Parser;
        std::ifstream in(VELTRIK_SOURCE_DIR "/veltrik/schemas/paramvalue.fbs");
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string include = VELTRIK_SOURCE_DIR "/veltrik/schemas";
        // Parse takes its include directories as an array ended by a null pointer. The array holds
        // only a pointer into `include`, so that string has to outlive the call.
        const char* dirs[] = {include.c_str(), nullptr};
        // EXPECT rather than ASSERT, because ASSERT expands to a plain return and this lambda
        // returns a pointer. A schema that does not parse is recorded as a failure and the parser
        // is still returned.
        EXPECT_TRUE(p->Parse(ss.str().c_str(), dirs)) << p->error_;
        return p;
    }();
    std::string text;
    // The generator follows the offsets in the bytes without verifying them, so pass only a
    // complete, finished buffer; the empty vector that Encode can return is not one.
    EXPECT_TRUE(flatbuffers::GenerateText(*parser, bytes.data(), &text));
    std::string compact;
    // Spaces and newlines inside string values are dropped too, so an expected text must be
    // written without them.
    for (char c : text)
        if (c != ' ' && c != '\n')
            compact += c;
    return compact;
}

// Runs the writer on one parameter and returns the finished buffer. When the writer gives a null
// offset the result is an empty vector and `wrote`, if given, is false.
std::vector<BYTE> Encode(IParamBlock2* pb, ParamID id, bool* wrote = nullptr)
{
    flatbuffers::FlatBufferBuilder builder;
    const auto offset = ParamToFlatBuffer(builder, pb, id);
    if (wrote)
        *wrote = !offset.IsNull();
    // Finish needs a real table as its root, so a null offset must leave here first.
    if (offset.IsNull())
        return {};
    builder.Finish(offset);
    // The builder owns its memory and frees it on return, hence the copy.
    return std::vector<BYTE>(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

using ParamValues = WithBlock;

TEST_F(ParamValues, CarriedTypesWriteTheirFieldsAndNothingElse)
{
    pb->SetValue(p_int, 0, -42);
    pb->SetValue(p_bool, 0, TRUE);
    pb->SetValue(p_index, 0, 0);
    // The fractions here are exact in binary, so the generated text shows them without rounding
    // digits.
    pb->SetValue(p_angle, 0, 1.5f);
    pb->SetValue(p_amount, 0, 0.0f);
    pb->SetValue(p_world, 0, 2.25f);
    pb->SetValue(p_color, 0, Color(0.0f, 0.5f, 1.0f));
    pb->SetValue(p_point, 0, Point3(0.0f, 0.0f, 0.0f));
    pb->SetValue(p_name, 0, L"");
    struct Case {
        ParamID id;
        const char* json;
    };
    // Scalars equal to their default are left out: p_index holds 0, so only its id and type
    // appear, while p_bool shows TRUE as intValue 1. The whole text is compared, so a surplus
    // field fails just like a missing one.
    const Case cases[] = {
        {p_amount, "{id:5}"},  // float 0.0: the type (0) and the value are defaults and left out
        {p_int, "{id:1,type:1,intValue:-42}"},
        {p_bool, "{id:2,type:4,intValue:1}"},
        {p_index, "{id:3,type:19}"},
        {p_angle, "{id:4,type:5,floatValue:1.5}"},
        {p_world, "{id:7,type:7,floatValue:2.25}"},
        {p_color, "{id:8,type:2,vec:{x:0.0,y:0.5,z:1.0}}"},
        {p_point, "{id:9,type:3,vec:{x:0.0,y:0.0,z:0.0}}"},  // a zero point still writes its struct
        {p_name, "{id:10,type:8,str:\"\"}"},                  // an empty string is still written
    };
    for (const Case& c : cases) {
        bool wrote = false;
        const std::vector<BYTE> bytes = Encode(pb, c.id, &wrote);
        ASSERT_TRUE(wrote) << c.json;
        EXPECT_TRUE(Veltrik::VerifiedRoot<ParamValue>(bytes) != nullptr) << c.json;
        EXPECT_EQ(Json(bytes), c.json);
    }

    // Parameter 0, a float at 0.0, keeps its type so that its table is not empty.
    EXPECT_EQ(Json(Encode(pb, p_zero)), "{type:0}");
}

TEST_F(ParamValues, TypesThatAreNotCarriedWriteNoTable)
{
    for (ParamID id : std::vector<ParamID>{p_pcnt, p_matrix, p_weights, p_start, p_tint, p_file, 99}) {
        // A new builder for each id makes the size check below speak for that id alone. Size 0
        // means the type was turned down before a string or table was begun.
        flatbuffers::FlatBufferBuilder builder;
        EXPECT_TRUE(ParamToFlatBuffer(builder, pb, id).IsNull()) << id;
        EXPECT_EQ(builder.GetSize(), 0u) << "nothing was put into the builder for " << id;
    }
    flatbuffers::FlatBufferBuilder builder;
    EXPECT_TRUE(ParamToFlatBuffer(builder, nullptr, p_int).IsNull());
}

TEST_F(ParamValues, TablesApplyBackToTheBlock)
{
    pb->SetValue(p_int, 0, 17);
    pb->SetValue(p_bool, 0, TRUE);
    pb->SetValue(p_index, 0, 4);
    pb->SetValue(p_angle, 0, -0.75f);
    pb->SetValue(p_amount, 0, 0.0f);
    // p_zero and p_amount are encoded without a floatValue. They are later overwritten with 9 and
    // 8, so getting 0.0 back shows that the absent field is applied as its default.
    pb->SetValue(p_zero, 0, 0.0f);
    pb->SetValue(p_world, 0, 12.5f);
    pb->SetValue(p_color, 0, Color(0.25f, 0.5f, 0.75f));
    pb->SetValue(p_point, 0, Point3(-1.0f, 0.0f, 3.5f));
    // The three escaped characters take two, three and three bytes in UTF-8, so the conversion is
    // exercised in both directions beyond ASCII.
    pb->SetValue(p_name, 0, L"L\u00E4nge \u20AC \u4E2D");
    const ParamID ids[] = {p_zero, p_int, p_bool, p_index, p_angle, p_amount, p_world, p_color, p_point, p_name};
    std::vector<std::vector<BYTE>> buffers;
    // All tables are encoded before the block is changed, since they are the only record of the
    // first set of values.
    for (ParamID id : ids)
        buffers.push_back(Encode(pb, id));

    // Change everything, then apply the tables.
    pb->SetValue(p_zero, 0, 9.0f);
    // Each new value differs from the encoded one, so a table that applied nothing shows up as a
    // mismatch below.
    pb->SetValue(p_int, 0, 0);
    pb->SetValue(p_bool, 0, FALSE);
    pb->SetValue(p_index, 0, 0);
    pb->SetValue(p_angle, 0, 0.0f);
    pb->SetValue(p_amount, 0, 8.0f);
    pb->SetValue(p_world, 0, 0.0f);
    pb->SetValue(p_color, 0, Color(1.0f, 1.0f, 1.0f));
    pb->SetValue(p_point, 0, Point3(9.0f, 9.0f, 9.0f));
    pb->SetValue(p_name, 0, L"other");
    for (const auto& bytes : buffers) {
        std::wstring error;
        EXPECT_TRUE(Veltrik::ParamBlockFromFlatBufferBytes(bytes, pb, &error)) << std::string(error.begin(), error.end());
    }
    EXPECT_EQ(pb->GetFloat(p_zero), 0.0f);
    EXPECT_EQ(pb->GetInt(p_int), 17);
    EXPECT_EQ(pb->GetInt(p_bool), 1);
    EXPECT_EQ(pb->GetInt(p_index), 4);
    EXPECT_EQ(pb->GetFloat(p_angle), -0.75f);
    EXPECT_EQ(pb->GetFloat(p_amount), 0.0f);
    EXPECT_EQ(pb->GetFloat(p_world), 12.5f);
    EXPECT_EQ(pb->GetColor(p_color), Color(0.25f, 0.5f, 0.75f));
    EXPECT_EQ(pb->GetPoint3(p_point), Point3(-1.0f, 0.0f, 3.5f));
    EXPECT_EQ(std::wstring(pb->GetStr(p_name)), L"L\u00E4nge \u20AC \u4E2D");
}

// Builds a ParamValue by hand, as another writer might have.
std::vector<BYTE> Table(std::function<void(flatbuffers::FlatBufferBuilder&, Veltrik::Fb::ParamValueBuilder&)> fill,
                        const char* str = nullptr)
{
    flatbuffers::FlatBufferBuilder builder;
    flatbuffers::Offset<flatbuffers::String> s;
    // FlatBuffers does not allow a string to be created while a table is open, so this comes
    // before the ParamValueBuilder. A null `str` leaves the field out, whereas "" would write an
    // empty string.
    if (str)
        s = builder.CreateString(str);
    // The table is open from here until b.Finish(), so `fill` may only add fields, not create
    // strings or other tables.
    Veltrik::Fb::ParamValueBuilder b(builder);
    if (str)
        b.add_str(s);
    fill(builder, b);
    builder.Finish(b.Finish());
    return std::vector<BYTE>(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

TEST_F(ParamValues, TablesWithoutAValueChangeNothing)
{
    // These values differ from whatever the tables below carry or default to. The empty table, for
    // one, reads as id 0, type 0, value 0.0, and would turn the 4.0 into 0.0 if it were applied.
    pb->SetValue(p_zero, 0, 4.0f);
    pb->SetValue(p_int, 0, 6);
    pb->SetValue(p_amount, 0, 2.0f);
    const auto nothing = [](auto&, auto&) {};
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    // The huge type 0x10001 has 1, the integer type, in its low 16 bits, so a reader that narrowed
    // the type would wrongly write 3 to p_int.
    const Case cases[] = {
        // A table with no fields, as older writers made for types they did not carry: not "parameter 0 = 0.0".
        {"empty table", Table(nothing)},
        {"type 20 and more", Table([](auto&, auto& b) { b.add_id(p_amount); b.add_type(20); b.add_floatValue(1.0f); })},
        {"tab type", Table([](auto&, auto& b) { b.add_id(p_int); b.add_type(TYPE_INT | TYPE_TAB); b.add_intValue(3); })},
        {"percentage", Table([](auto&, auto& b) { b.add_id(p_amount); b.add_type(6); b.add_floatValue(1.0f); })},
        {"huge type", Table([](auto&, auto& b) { b.add_id(p_int); b.add_type(0x10001); b.add_intValue(3); })},
    };
    for (const Case& c : cases) {
        // Skipping a table is not an error: the buffer is well formed, so the call returns true.
        EXPECT_TRUE(Veltrik::ParamBlockFromFlatBufferBytes(c.bytes, pb)) << c.what;
        EXPECT_EQ(pb->GetFloat(p_zero), 4.0f) << c.what;
        EXPECT_EQ(pb->GetInt(p_int), 6) << c.what;
        EXPECT_EQ(pb->GetFloat(p_amount), 2.0f) << c.what;
    }
    // An id the block does not have is handed to the block, which refuses it.
    const auto unknown = Table([](auto&, auto& b) { b.add_id(200); b.add_type(1); b.add_intValue(3); });
    EXPECT_TRUE(Veltrik::ParamBlockFromFlatBufferBytes(unknown, pb));
    EXPECT_EQ(pb->GetInt(p_int), 6);
    // Fields that are absent read as their defaults for a carried type.
    const auto noValue = Table([](auto&, auto& b) { b.add_id(p_amount); });
    // Unlike the empty table, this one has an id. Its absent type reads as 0, a float, and
    // p_amount goes from 2.0 to 0.0.
    EXPECT_TRUE(Veltrik::ParamBlockFromFlatBufferBytes(noValue, pb));
    EXPECT_EQ(pb->GetFloat(p_amount), 0.0f);
    const auto noVec = Table([](auto&, auto& b) { b.add_id(p_point); b.add_type(3); });
    EXPECT_TRUE(Veltrik::ParamBlockFromFlatBufferBytes(noVec, pb));
    EXPECT_EQ(pb->GetPoint3(p_point), Point3(0.0f, 0.0f, 0.0f));
    // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it. The buffer's structure is
    // still valid, so the call succeeds and the name reads as empty.
    const auto badUtf8 = Table([](auto&, auto& b) { b.add_id(p_name); b.add_type(8); }, "\xC3\x28");
    EXPECT_TRUE(Veltrik::ParamBlockFromFlatBufferBytes(badUtf8, pb));
    // A std::wstring must not be built from a null pointer, so a null name is treated as an empty
    // one.
    EXPECT_EQ(std::wstring(pb->GetStr(p_name) ? pb->GetStr(p_name) : L""), L"");

    ParamBlockFromFlatBuffer(nullptr, pb);  // a null table applies nothing
    EXPECT_EQ(pb->GetInt(p_int), 6);
}

TEST_F(ParamValues, DamagedBuffersAreRefused)
{
    pb->SetValue(p_name, 0, L"a fairly long label to give the buffer some length");
    const std::vector<BYTE> good = Encode(pb, p_name);
    ASSERT_FALSE(good.empty());
    pb->SetValue(p_name, 0, L"kept");

    std::vector<std::vector<BYTE>> damaged;
    damaged.push_back({});                                                   // nothing
    damaged.push_back({0x04, 0x00});                                         // too short for a root offset
    // The builder fills its memory from the back and a string is created before its table, so the
    // missing 8 bytes belong to the end of the string.
    damaged.push_back(std::vector<BYTE>(good.begin(), good.end() - 8));     // cut off
    auto rootOut = good;
    rootOut[0] = 0xF0;                                                       // root offset beyond the end
    damaged.push_back(rootOut);
    auto lengthOut = good;
    // The string's length field (just before its bytes): make it run past the end of the buffer.
    const std::string label = "a fairly long";
    // The length is the four little-endian bytes before the text. Setting the second of them to
    // 0xFF turns 50 (0x32) into 0xFF32, or 65330, far more than the buffer holds.
    const auto at = std::search(lengthOut.begin(), lengthOut.end(), label.begin(), label.end());
    ASSERT_NE(at, lengthOut.end());
    ASSERT_GE(at - lengthOut.begin(), 4);
    *(at - 3) = 0xFF;
    ASSERT_NE(lengthOut, good);
    damaged.push_back(lengthOut);
    damaged.push_back(std::vector<BYTE>(64, 0xFF));                          // noise

    for (std::size_t k = 0; k < damaged.size(); ++k) {
        // Declared inside the loop so that a message left by an earlier case cannot satisfy the
        // check.
        std::wstring error;
        EXPECT_FALSE(Veltrik::ParamBlockFromFlatBufferBytes(damaged[k], pb, &error)) << "case " << k;
        EXPECT_FALSE(error.empty()) << "case " << k;
        EXPECT_EQ(Veltrik::VerifiedRoot<ParamValue>(damaged[k]), nullptr) << "case " << k;
    }
    // A size the verifier does not take (it would stop the program) is refused before a byte is read.
    EXPECT_EQ(Veltrik::VerifiedRoot<ParamValue>(good.data(), FLATBUFFERS_MAX_BUFFER_SIZE), nullptr);
    // No refused buffer may have touched the block. The undamaged bytes are then applied to the
    // same block, which shows that the damage alone caused the refusals.
    EXPECT_EQ(std::wstring(pb->GetStr(p_name)), L"kept");
    EXPECT_TRUE(Veltrik::ParamBlockFromFlatBufferBytes(good, pb));
    EXPECT_EQ(std::wstring(pb->GetStr(p_name)), L"a fairly long label to give the buffer some length");
}

TEST(ParamValueStructs, ReadersGiveDefaultsForNull)
{
    using namespace Veltrik::Fb;
    // The struct type is spelled out because it cannot be deduced from nullptr.
    EXPECT_EQ(Point3FromStruct<Vec3>(nullptr), Point3(0.0f, 0.0f, 0.0f));
    const Vec3 v(1.0f, -2.0f, 3.5f);
    EXPECT_EQ(Point3FromStruct(&v), Point3(1.0f, -2.0f, 3.5f));
    const Point4 none = Float4FromStruct<Vec4>(nullptr);
    // The default for a missing four-component value ends in 1, not 0.
    EXPECT_EQ(none, Point4(0.0f, 0.0f, 0.0f, 1.0f));
    const Vec4 q(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(Float4FromStruct(&q), Point4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_TRUE(Matrix3FromStruct(nullptr).IsIdentity());
    // The four vectors become rows 0 to 3 of the matrix, the last being the translation. None of
    // this matches the identity, so the null default cannot pass for a real read.
    const Matrix34 m(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(5, 6, 7));
    const Matrix3 tm = Matrix3FromStruct(&m);
    EXPECT_EQ(tm.GetRow(0), Point3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(tm.GetRow(3), Point3(5.0f, 6.0f, 7.0f));
    EXPECT_FALSE(tm.IsIdentity());
}

}  // namespace
