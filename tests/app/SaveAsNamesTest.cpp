// The names Save As gives the files it takes into a new folder: never one
// file for two fields, nor a data file over the project or the source.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/SaveAsNames.h"

namespace {

struct NamesCase {
    const char* name;
    const char* tracking;     // the fields now, under the scratch folder
    const char* stabilizing;  // ("N" is the new folder)
    const char* exportFile;
    const char* source;
    QStringList present;                              // files there before
    std::vector<std::pair<const char*, const char*>> links;  // link -> where it leads
    const char* wantTracking;  // the names in N afterwards
    const char* wantStabilizing;
    const char* wantExport;
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }

class SaveAsNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(SaveAsNames, GivesEachFileANameOfItsOwn)
{
    const NamesCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto at = [&](const char* name) { return dir.filePath(name); };
    for (const char* folder : {"a", "b", "N", "x"})
        ASSERT_TRUE(QDir().mkpath(at(folder)));
    for (const QString& name : c.present)
        ASSERT_TRUE(QFile(dir.filePath(name)).open(QIODevice::WriteOnly)) << name.toStdString();
    for (const auto& [link, target] : c.links)
        ASSERT_EQ(::symlink(QFile::encodeName(at(target)).constData(), QFile::encodeName(at(link)).constData()), 0);

    QString tracking = at(c.tracking), stabilizing = at(c.stabilizing), exportFile = at(c.exportFile);
    NameApart(at("N"),
              {{&tracking, MovedName::Data}, {&stabilizing, MovedName::Data}, {&exportFile, MovedName::Export}},
              {at("N/N.kvprj"), at(c.source)});
    EXPECT_EQ(tracking, at("N/") + c.wantTracking);
    EXPECT_EQ(stabilizing, at("N/") + c.wantStabilizing);
    EXPECT_EQ(exportFile, at("N/") + c.wantExport);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveAsNames,
    ::testing::Values(
        NamesCase{"distinct_names_stay", "a/T.dat", "b/S.dat", "x/E.webm", "x/clip.mp4", {}, {},
                  "T.dat", "S.dat", "E.webm"},
        NamesCase{"one_name_in_two_folders", "a/D.dat", "b/D.dat", "x/E.webm", "x/clip.mp4", {"a/D.dat", "b/D.dat"},
                  {}, "D.dat", "D-1.dat", "E.webm"},
        // Only the one already there keeps the name.
        NamesCase{"second_already_in_place", "a/D.dat", "N/D.dat", "x/E.webm", "x/clip.mp4", {"a/D.dat", "N/D.dat"},
                  {}, "D-1.dat", "D.dat", "E.webm"},
        NamesCase{"in_place_through_a_link", "a/D.dat", "L/D.dat", "x/E.webm", "x/clip.mp4", {"a/D.dat", "N/D.dat"},
                  {{"L", "N"}}, "D-1.dat", "D.dat", "E.webm"},
        // A derived name is free: no file, no ".cfg", no dangling link.
        NamesCase{"derived_name_skips_what_is_there", "a/D.dat", "b/D.dat", "x/E.webm", "x/clip.mp4",
                  {"N/D-1.dat", "N/D-2.dat.cfg"}, {{"N/D-3.dat", "gone"}}, "D.dat", "D-4.dat", "E.webm"},
        // Nor is it the export's, in any case of letters.
        NamesCase{"derived_name_is_not_the_export", "a/D.dat", "b/D.dat", "x/d-1.DAT", "x/clip.mp4", {}, {},
                  "D.dat", "D-2.dat", "d-1.DAT"},
        NamesCase{"data_file_is_not_the_exports_matroska", "a/E.mkv", "b/S.dat", "x/E.webm", "x/clip.mp4", {}, {},
                  "E.mkv", "S.dat", "E-1.webm"},
        // Nor the source, by name, through ".." or a link.
        NamesCase{"data_file_is_not_the_source", "a/clip.mp4", "b/S.dat", "x/E.webm", "N/clip.mp4", {"N/clip.mp4"},
                  {}, "clip-1.mp4", "S.dat", "E.webm"},
        NamesCase{"derived_name_is_not_the_source_by_dotdot", "a/D.dat", "b/D.dat", "x/E.webm", "x/../N/D-1.dat", {},
                  {}, "D.dat", "D-2.dat", "E.webm"},
        NamesCase{"derived_name_is_not_the_source_through_a_link", "a/D.dat", "b/D.dat", "x/E.webm", "L/D-1.dat", {},
                  {{"L", "N"}}, "D.dat", "D-2.dat", "E.webm"},
        NamesCase{"data_file_is_not_the_project", "a/N.kvprj", "b/S.dat", "x/E.webm", "x/clip.mp4", {}, {},
                  "N-1.kvprj", "S.dat", "E.webm"},
        // The ".cfg" of one is the data file of the other.
        NamesCase{"cfg_is_not_the_other_data_file", "a/D.dat", "b/D.dat.cfg", "x/E.webm", "x/clip.mp4", {}, {},
                  "D.dat", "D.dat-1.cfg", "E.webm"},
        NamesCase{"export_is_not_a_data_file", "a/D.dat", "b/S.dat", "x/d.dat", "x/clip.mp4", {}, {}, "D.dat",
                  "S.dat", "d-1.dat"}),
    [](const ::testing::TestParamInfo<NamesCase>& info) { return std::string(info.param.name); });

}  // namespace
