#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

#include "project/JsonFile.h"
#include "tests/project/ProjectTestSupport.h"

namespace {

QJsonObject Parse(const char* json) { return QJsonDocument::fromJson(json).object(); }

// --- Getters -------------------------------------------------------------------

struct GetterCase {
    const char* name;
    const char* json;  // the object; the key asked for is always "A"
    char getter;       // 'i' int, 'd' double, 'b' bool, 's' string
    QVariant fallback;
    QVariant expected;
};

void PrintTo(const GetterCase& c, std::ostream* os) { *os << c.name; }

class Getters : public ::testing::TestWithParam<GetterCase> {};

TEST_P(Getters, TakeOnlyTheExpectedType)
{
    const GetterCase& c = GetParam();
    const QJsonObject o = Parse(c.json);
    ASSERT_FALSE(o.isEmpty()) << c.json;
    QVariant got;
    switch (c.getter) {
    case 'i': got = JsonGetInt(o, "A", c.fallback.toInt()); break;
    case 'd': got = JsonGetDouble(o, "A", c.fallback.toDouble()); break;
    case 'b': got = JsonGetBool(o, "A", c.fallback.toBool()); break;
    case 's': got = JsonGetString(o, "A", c.fallback.toString()); break;
    }
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Getters,
    ::testing::Values(GetterCase{"int_stored", R"({"A": 12})", 'i', 7, 12},
                      GetterCase{"int_from_string", R"({"A": "12"})", 'i', 7, 7},
                      GetterCase{"int_from_fraction_is_zero", R"({"A": 12.5})", 'i', 7, 0},
                      GetterCase{"int_beyond_range_is_zero", R"({"A": 3000000000})", 'i', 7, 0},
                      GetterCase{"int_below_range_is_zero", R"({"A": -2147483649})", 'i', 7, 0},
                      GetterCase{"int_smallest", R"({"A": -2147483648})", 'i', 7, -2147483647 - 1},
                      GetterCase{"int_largest", R"({"A": 2147483647})", 'i', 7, 2147483647},
                      GetterCase{"int_whole_double", R"({"A": 40.0})", 'i', 7, 40},
                      GetterCase{"int_from_bool", R"({"A": true})", 'i', 7, 7},
                      GetterCase{"int_from_null", R"({"A": null})", 'i', 7, 7},
                      GetterCase{"int_missing", R"({"B": 12})", 'i', 7, 7},
                      GetterCase{"key_is_case_sensitive", R"({"a": 12})", 'i', 7, 7},
                      GetterCase{"double_from_whole", R"({"A": 3})", 'd', 1.5, 3.0},
                      GetterCase{"double_stored", R"({"A": -0.25})", 'd', 1.5, -0.25},
                      GetterCase{"double_from_string", R"({"A": "3"})", 'd', 1.5, 1.5},
                      GetterCase{"bool_stored", R"({"A": false})", 'b', true, false},
                      GetterCase{"bool_from_number", R"({"A": 1})", 'b', false, false},
                      GetterCase{"bool_from_string", R"({"A": "true"})", 'b', false, false},
                      GetterCase{"string_stored", R"({"A": "x"})", 's', "d", "x"},
                      GetterCase{"string_empty_stored", R"({"A": ""})", 's', "d", ""},
                      GetterCase{"string_from_null", R"({"A": null})", 's', "d", "d"},
                      GetterCase{"string_from_number", R"({"A": 5})", 's', "d", "d"},
                      GetterCase{"string_from_array", R"({"A": ["x"]})", 's', "d", "d"},
                      GetterCase{"string_from_object", R"({"A": {"x": 1}})", 's', "d", "d"}),
    [](const ::testing::TestParamInfo<GetterCase>& info) { return std::string(info.param.name); });

TEST(JsonTypes, TypeCodesAndTypeTests)
{
    QJsonObject o = Parse(R"({"n": null, "b": true, "d": 2, "s": "x", "a": [], "o": {}})");
    EXPECT_EQ(JsonValueType(o["n"]), 0);
    EXPECT_EQ(JsonValueType(o["b"]), 1);
    EXPECT_EQ(JsonValueType(o["d"]), 2);
    EXPECT_EQ(JsonValueType(o["s"]), 3);
    EXPECT_EQ(JsonValueType(o["a"]), 4);
    EXPECT_EQ(JsonValueType(o["o"]), 5);
    EXPECT_TRUE(JsonIsNumber(o, "d"));
    EXPECT_FALSE(JsonIsNumber(o, "s"));
    EXPECT_FALSE(JsonIsNumber(o, "missing"));
    EXPECT_TRUE(JsonIsBool(o, "b"));
    EXPECT_FALSE(JsonIsBool(o, "d"));
    EXPECT_FALSE(JsonIsBool(o, "n"));
    // The type tests look without adding the key.
    EXPECT_FALSE(o.contains("missing"));
}

// --- Files ----------------------------------------------------------------------

struct JsonFiles : ::testing::Test, projecttest::ScratchFolder {};

struct UnreadableCase {
    const char* name;
    const char* content;  // nullptr: no file at all
};

class UnreadableFiles : public JsonFiles, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableFiles, ReadAsAnEmptyObject)
{
    if (GetParam().content)
        Put("f.json", GetParam().content);
    QJsonObject object{{"stale", 1}};
    QJsonParseError error;
    ReadJsonFile(Path("f.json"), object, error);
    EXPECT_TRUE(object.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableFiles,
                         ::testing::Values(UnreadableCase{"missing", nullptr}, UnreadableCase{"empty", ""},
                                           UnreadableCase{"array_topped", "[1, 2]"},
                                           UnreadableCase{"syntax_error", R"({"A": 1,, "B": 2})"},
                                           UnreadableCase{"cut_short", R"({"A": {"B": 1)"},
                                           UnreadableCase{"plain_text", "SourceFile=clip.mp4"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JsonFiles, ReadsTheTopLevelObject)
{
    Put("f.json", R"({"A": 1, "B": {"C": "x"}})");
    QJsonObject object;
    QJsonParseError error;
    ReadJsonFile(Path("f.json"), object, error);
    EXPECT_EQ(object, Parse(R"({"A": 1, "B": {"C": "x"}})"));
    EXPECT_EQ(error.error, QJsonParseError::NoError);
}

TEST_F(JsonFiles, WritesIndentedWithKeysInOrder)
{
    QJsonObject object;
    object.insert("b", 1.0);
    object.insert("a", QJsonArray{3, 1, 2});
    object.insert("C", 0.5);
    ASSERT_TRUE(WriteJsonFile(Path("w.json"), object));
    EXPECT_EQ(Get("w.json"),
              "{\n"
              "    \"C\": 0.5,\n"
              "    \"a\": [\n"
              "        3,\n"
              "        1,\n"
              "        2\n"
              "    ],\n"
              "    \"b\": 1\n"
              "}\n");
}

TEST_F(JsonFiles, WriteReplacesAnOldFileWhole)
{
    Put("w.json", QByteArray(5000, ' ') + "{}");
    ASSERT_TRUE(WriteJsonFile(Path("w.json"), QJsonObject{{"A", 1}}));
    EXPECT_EQ(Get("w.json"), "{\n    \"A\": 1\n}\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"w.json"});
}

TEST_F(JsonFiles, WriteIntoAMissingFolderCreatesNothingAndSaysSo)
{
    EXPECT_FALSE(WriteJsonFile(Path("nowhere/w.json"), QJsonObject{{"A", 1}}));
    EXPECT_FALSE(QFile::exists(Path("nowhere/w.json")));
    EXPECT_FALSE(QFile::exists(Path("nowhere")));
}

// A folder that takes no new files, holding a file the user may write (a
// shared project folder): the save goes into the file itself; a new file
// there still cannot be made.
TEST_F(JsonFiles, WriteIntoAFolderWithoutRoomForATemporaryFileGoesIntoTheFile)
{
    Put("shared/w.json", "{}");
    const QFileDevice::Permissions readAll = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions enterAll =
        QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther | readAll;
    ASSERT_TRUE(QFile::setPermissions(Path("shared/w.json"),
                                      readAll | QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), enterAll | QFileDevice::WriteOwner));
    ASSERT_TRUE(QFile::setPermissions(Path("shared"), enterAll));

    const QString existing = Path("shared/w.json"), fresh = Path("shared/new.json");
    const int saved = projecttest::RunInChild([&] { return WriteJsonFile(existing, QJsonObject{{"A", 1}}) ? 0 : 1; }, true);
    const int created = projecttest::RunInChild([&] { return WriteJsonFile(fresh, QJsonObject{{"A", 1}}) ? 0 : 1; }, true);
    QFile::setPermissions(Path("shared"), enterAll | QFileDevice::WriteOwner);

    EXPECT_EQ(saved, 0);
    EXPECT_EQ(Get("shared/w.json"), "{\n    \"A\": 1\n}\n");
    EXPECT_EQ(created, 1);
    EXPECT_EQ(QDir(Path("shared")).entryList(QDir::Files | QDir::Hidden), QStringList{"w.json"});
}

}  // namespace
