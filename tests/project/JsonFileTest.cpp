#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>
#include <unistd.h>

#include "project/JsonFile.h"
#include "tests/project/ProjectTestSupport.h"
#include "tests/support/Processes.h"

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

// A file of GiBs (here a project followed by a hole) is refused before it is
// read: an empty object, and no memory taken for it.
TEST_F(JsonFiles, AFileFarLargerThanAnyProjectIsNotRead)
{
    Put("f.json", R"({"A": 1})");
    ASSERT_EQ(::truncate(QFile::encodeName(Path("f.json")).constData(), off_t(1) << 30), 0);
    const int refused = projecttest::RunInChild([this] {
        QJsonObject object{{"stale", 1}};
        QJsonParseError error;
        const long peakBefore = processes::PeakKilobytes();
        ReadJsonFile(Path("f.json"), object, error);
        const long grown = processes::PeakKilobytes() - peakBefore;
        return (object.isEmpty() ? 0 : 1) | (error.error == QJsonParseError::DocumentTooLarge ? 0 : 2) |
               (grown < 64 * 1024 ? 0 : 4);
    });
    EXPECT_EQ(refused & 1, 0) << "an object was read";
    EXPECT_EQ(refused & 2, 0) << "not refused as too large";
    EXPECT_EQ(refused & 4, 0) << "memory taken for it";
    EXPECT_EQ(refused & ~7, 0) << refused;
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
// shared project folder): the file is never written in place, where a full
// disk or a kill part-way would cut or empty it; the write is refused, naming
// the folder, and the old file keeps every byte.  Tests run as root, whom a
// folder's mode does not stop, so the writes run in a child that has become
// "nobody" (RunInChild); a file size limit there stands for the full disk
// (SIGXFSZ ignored, the write comes up short) or for the kill (SIGXFSZ ends
// the child at the limit).
class RefusingFolder : public JsonFiles, public ::testing::WithParamInterface<projecttest::WriteEnd> {
protected:
    // "shared/w.json" in a folder only its owner, root, may add files to.
    void SetUp() override
    {
        Put("shared/w.json", old);
        const QFileDevice::Permissions readAll =
            QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        const QFileDevice::Permissions enterAll =
            QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther | readAll;
        ASSERT_TRUE(QFile::setPermissions(Path("shared/w.json"), readAll | QFileDevice::WriteOwner |
                                                                     QFileDevice::WriteGroup | QFileDevice::WriteOther));
        ASSERT_TRUE(QFile::setPermissions(dir.path(), enterAll | QFileDevice::WriteOwner));
        ASSERT_TRUE(QFile::setPermissions(Path("shared"), enterAll));
    }
    void TearDown() override
    {
        QFile::setPermissions(Path("shared"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Writes a document of some kilobytes to path in the child: 0 when it was
    // refused with the folder and the system's reason given.
    int WriteAsNobody(const QString& path) const
    {
        const projecttest::WriteEnd end = GetParam();
        QJsonObject big;
        for (int i = 0; i < 100; ++i)
            big.insert(QString("Key%1").arg(i, 3, 10, QChar('0')), QString(20, 'x'));
        const QString folder = Path("shared");
        return projecttest::RunInChild(
            [&] {
                if (!projecttest::MeetWriteEnd(end))
                    return 3;
                JsonWriteFailure failure;
                if (WriteJsonFile(path, big, &failure))
                    return 1;
                return failure.folder == folder && failure.cause == "Permission denied" ? 0 : 2;
            },
            true);
    }

    const QByteArray old = "{\n    \"Old\": \"" + QByteArray(1000, 'o') + "\"\n}\n";
};

TEST_P(RefusingFolder, NeitherWritesTheFileInPlaceNorMakesANewOne)
{
    EXPECT_EQ(WriteAsNobody(Path("shared/w.json")), 0);
    EXPECT_EQ(Get("shared/w.json"), old);
    EXPECT_EQ(WriteAsNobody(Path("shared/new.json")), 0);
    EXPECT_EQ(QDir(Path("shared")).entryList(QDir::Files | QDir::Hidden), QStringList{"w.json"});
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusingFolder, ::testing::ValuesIn(projecttest::kWriteEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// The line for a refusing folder: the text and the reason whole, the folder
// cut at its start when the whole would pass 79 bytes.
struct RefusedLineCase {
    const char* name;
    const char* folder;
    const char* expected;
};

void PrintTo(const RefusedLineCase& c, std::ostream* os) { *os << c.name; }

class FolderRefused : public ::testing::TestWithParam<RefusedLineCase> {};

TEST_P(FolderRefused, LineFits79Bytes)
{
    const RefusedLineCase c = GetParam();
    const QString line = FolderRefusedLine("Project", JsonWriteFailure{c.folder, c.folder[0] ? "Permission denied" : "", ""});
    EXPECT_EQ(line, QString::fromUtf8(c.expected));
    EXPECT_LE(line.toUtf8().size(), 79);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderRefused,
    ::testing::Values(RefusedLineCase{"short", "/p/Alpha", "Project folder takes no new files: /p/Alpha (Permission denied)"},
                      RefusedLineCase{"long",
                                      "/home/someone/Videos/holidays/2026/summer-by-the-sea/projects/Alpha",
                                      "Project folder takes no new files: ...he-sea/projects/Alpha (Permission denied)"},
                      RefusedLineCase{"not_the_folder", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
