// Every reader of the files a user brings (JSON files, the configuration,
// the project checks and the style sheet) given each kind of file: a
// regular file or a link to one is read, anything else refused at once
// (a pipe without writer never holds it, a device or a file of /proc that
// says 0 bytes is never read without end), and the configuration says why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QJsonParseError>
#include <string>
#include <tuple>

#include "log/Log.h"
#include "log/LogLine.h"
#include "project/Configuration.h"
#include "project/JsonFile.h"
#include "project/ProjectFile.h"
#include "project/ProjectSettings.h"
#include "tests/support/BoundedRun.h"
#include "tests/support/FileKinds.h"
#include "tests/support/TestMedia.h"

// The built-in style sheet (outside any namespace, as Qt asks).
static void RegisterResources() { Q_INIT_RESOURCE(resources); }

namespace {

using filekinds::Kind;

// A project that is also a configuration naming a last project.
const char* const kContent = R"({"TrackingFile": "T.dat", "StabilizeType": 1, "MaxTrackingPoints": 321,
"EnableCrop": true, "CropFactor": 1.1, "EnRescale": false, "ProjectFile": "/p/Last.kvprj"})";

std::string Text(const QString& s) { return s.toStdString(); }

std::string ErrorLines()
{
    std::string lines;
    for (const LogEntry* e : TheLog.Entries())
        if (e->level == 3)
            lines += (lines.empty() ? "" : " | ") + Text(e->text);
    return lines;
}

bool Is(const Kind& kind, const char* name) { return std::string(kind.name) == name; }

struct Reader {
    const char* name;
    // Reads the file at path and tells what it found.
    std::string (*read)(const QString& path);
    // What it finds in each kind of file at `path`.
    std::string (*expected)(const Kind& kind, const QString& path);
};

void PrintTo(const Reader& r, std::ostream* os) { *os << r.name; }

const Reader kReaders[] = {
    {"json_file",
     [](const QString& path) {
         QJsonObject object;
         QJsonParseError error;
         ReadJsonFile(path, object, error);
         return object.isEmpty() ? std::string("empty") : std::to_string(object.value("MaxTrackingPoints").toInt());
     },
     [](const Kind& kind, const QString&) { return std::string(kind.read ? "321" : "empty"); }},
    {"project_check",
     [](const QString& path) { return std::string(IsProjectFile(path) ? "project" : "no project"); },
     [](const Kind& kind, const QString&) { return std::string(kind.read ? "project" : "no project"); }},
    // Why a project cannot be opened: nothing is read, so a file of /proc is
    // no fault yet (it is no project).
    {"project_fault", [](const QString& path) { return Text(ProjectReadFault(path)); },
     [](const Kind& kind, const QString&) { return std::string(Is(kind, "proc_file") ? "" : kind.cause); }},
    {"project_file",
     [](const QString& path) {
         ProjectSettings settings;
         QString name = path;
         settings.ReadProjectFile(name);
         const int points = settings.AnalysisParameters.MaxTrackingPoints;
         return points == ProjectSettings().AnalysisParameters.MaxTrackingPoints ? "not read"
                                                                                  : std::to_string(points);
     },
     // A file that is there but not read is a project of defaults; the
     // window asks the checks above first.
     [](const Kind& kind, const QString&) {
         return std::string(kind.read ? "321" : Is(kind, "missing") ? "not read" : "800");
     }},
    // A missing configuration is a first start: nothing to say.
    {"configuration",
     [](const QString&) {
         Configuration configuration;
         configuration.Load();
         return Text(configuration.ProjectFile) + " " + ErrorLines();
     },
     [](const Kind& kind, const QString& path) {
         if (kind.read)
             return std::string("/p/Last.kvprj ");
         const std::string start = Text(QDir::homePath()) + "/Kavoret/Start/Start.kvprj ";
         if (Is(kind, "missing"))
             return start;
         return start + LogLine("Configuration not read: ", Text(path), std::string(" (") + kind.cause + ")") +
                " | This run keeps nothing in the configuration; mend or delete it and restart.";
     }},
    // A style sheet that is not read gives none; a missing one the built-in one.
    {"style_sheet",
     [](const QString& path) {
         Configuration configuration;
         configuration.StyleSheet = path;
         configuration.ApplyStyleSheet();
         const QString sheet = qApp->styleSheet();
         return sheet.isEmpty() ? std::string("none") : sheet == kContent ? std::string("the file") : "built-in";
     },
     [](const Kind& kind, const QString&) {
         return std::string(kind.read ? "the file" : Is(kind, "missing") ? "built-in" : "none");
     }},
};

class UserFiles : public ::testing::TestWithParam<std::tuple<Kind, Reader>> {
protected:
    static void SetUpTestSuite() { RegisterResources(); }
};

TEST_P(UserFiles, AreReadOrRefusedAtOnce)
{
    const auto& [kind, reader] = GetParam();
    // The configuration's place under a home of the test's own; the other
    // readers are given the same file.
    const std::string home = testmedia::ScratchDir("user_files");
    ASSERT_EQ(::mkdir((home + "/Kavoret").c_str(), 0700), 0);
    const QString path = QString::fromStdString(home) + "/Kavoret/.KavoretConfiguration.json";
    ASSERT_TRUE(filekinds::Make(kind, path.toStdString(), kContent));
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home));
    ASSERT_EQ(Configuration::FilePath(), path);
    const bounded::Outcome outcome = bounded::InChild([&] {
        TheLog.ClearEntries();
        return reader.read(path);
    });
    const std::string expected = reader.expected(kind, path);
    qputenv("HOME", savedHome);
    ASSERT_TRUE(outcome.ended) << "the read did not end";
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.text, expected);
    const size_t line = outcome.text.find("Configuration not read: ");
    if (line != std::string::npos) {
        const size_t end = outcome.text.find(" | ", line);
        EXPECT_LE((end == std::string::npos ? outcome.text.size() : end) - line, 79u) << "a log line";
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, UserFiles,
                         ::testing::Combine(::testing::ValuesIn(filekinds::kKinds), ::testing::ValuesIn(kReaders)),
                         [](const auto& info) {
                             return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param).name;
                         });

}  // namespace
