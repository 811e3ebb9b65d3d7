// The tracking file, the stabilizing file and their matching (.cfg) files.
// All values are native little-endian int32, float32 and float64 without
// padding.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "files/NewFile.h"
#include "log/LogLine.h"
#include "log/LogQueue.h"
#include "stabilizer/PosRotStabilizer.h"

namespace {

constexpr int32_t kMaxFrames = 39999999;
constexpr int32_t kMinStoredPoints = 3;      // frames with fewer points are read as empty
constexpr int32_t kMaxStoredPoints = 19999;  // and so are frames with more
constexpr size_t kPathBlock = 256;
constexpr size_t kPointBytes = 2 * sizeof(float);
constexpr size_t kMotionBytes = 3 * sizeof(double);
constexpr int32_t kCentreShifts = 256;  // stabilizing files whose shifts are those of the frame centre
// After the payload a matching file may record the identity of the source:
// this tag, the file's size (int64) and its hash (uint64).  Files written
// before have none; readers that know no identity stop before it, and this
// one stops after it, so that later records may follow.
constexpr char kIdentityTag[4] = {'C', 'L', 'I', 'D'};
constexpr size_t kIdentityBytes = sizeof kIdentityTag + sizeof(int64_t) + sizeof(uint64_t);
constexpr size_t kFormatBytes = 3 * sizeof(int32_t);

// The source path as the matching file stores it: at most 255 bytes, zero filled.
void PathBlock(const char* source, char (&block)[kPathBlock])
{
    std::memset(block, 0, sizeof block);
    std::memcpy(block, source, strnlen(source, kPathBlock - 1));
}

// The bytes of a matching file: source path block, width, height, fps,
// payload, and the source's identity when it is known.
bool WriteMatching(NewFile& file, const char* source, const int32_t (&format)[3], const void* payload, size_t length,
                   const ClipIdentity& identity)
{
    char block[kPathBlock];
    PathBlock(source, block);
    const bool ok =
        file.Write(block, sizeof block) && file.Write(format, sizeof format) && file.Write(payload, length);
    if (!ok || !identity.Known())
        return ok;
    return file.Write(kIdentityTag, sizeof kIdentityTag) && file.Write(&identity.bytes, sizeof identity.bytes) &&
           file.Write(&identity.hash, sizeof identity.hash);
}

// What a matching file holds after its payload.
enum class Tail {
    None,      // nothing, as in files written before identities were recorded
    Identity,  // the source's identity, whatever follows it
    Damaged,   // anything else: a cut or foreign tag, a cut identity, a negative size
};

// The identity a matching file of `size` bytes (read as far as an identity
// goes) records after a payload of `length` bytes, into id.
Tail RecordedIdentity(const char* bytes, size_t size, size_t length, ClipIdentity& id)
{
    const size_t at = kPathBlock + kFormatBytes + length;
    if (size <= at)
        return Tail::None;
    if (size < at + kIdentityBytes || std::memcmp(bytes + at, kIdentityTag, sizeof kIdentityTag) != 0)
        return Tail::Damaged;
    ClipIdentity recorded;
    std::memcpy(&recorded.bytes, bytes + at + sizeof kIdentityTag, sizeof recorded.bytes);
    std::memcpy(&recorded.hash, bytes + at + sizeof kIdentityTag + sizeof recorded.bytes, sizeof recorded.hash);
    if (!recorded.Known())
        return Tail::Damaged;
    id = recorded;
    return Tail::Identity;
}

// A data file and its matching file written whole beside them, then moved
// into place, the matching file last, so an interrupted write keeps the
// previous pair; 0, or 1 with the failure logged (`dataFailed` when the data
// file fails), followed by a line naming the file and the cause.
template <typename Fill>
int WriteDataPair(const char* cfgPath, const char* source, const int32_t (&format)[3], const void* payload,
                  size_t length, const ClipIdentity& identity, const char* dataPath, Fill fill,
                  const char* dataFailed, const char* written)
{
    NewFile cfg, data;
    const auto failed = [](const char* line, const NewFile& file, const char* path) {
        LogFromThread(3, line);
        LogFromThread(3, LogLine("Data file not written (" + file.Cause() + "): ", BaseName(path)).c_str());
        return 1;
    };
    if (!cfg.Open(cfgPath ? cfgPath : "") || !WriteMatching(cfg, source, format, payload, length, identity) ||
        !cfg.Close())
        return failed("Could not write matching file (.cfg)!", cfg, cfgPath);
    if (!data.Open(dataPath ? dataPath : "") || !fill(data) || !data.Close())
        return failed(dataFailed, data, dataPath);
    NewFile* failedFile = nullptr;
    if (!CommitAll({&data, &cfg}, &failedFile))
        return failedFile == &data ? failed(dataFailed, data, dataPath)
                                   : failed("Could not write matching file (.cfg)!", cfg, cfgPath);
    LogFromThread(1, written);
    return 0;
}

// One line naming the damaged file and what is wrong with it; -1.
int Damaged(const char* kind, const char* what, const char* path)
{
    LogFromThread(3, LogLine(std::string(kind) + " file damaged (" + what + "): ", BaseName(path)).c_str());
    return -1;
}

// The whole file in memory, so that the counts in it can be checked against
// what it really holds before anything is allocated for them.
bool ReadWholeFile(const char* path, std::vector<char>& bytes)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    bytes.clear();
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// A bounds-checked cursor over a file's bytes.
class ByteReader {
public:
    explicit ByteReader(const std::vector<char>& bytes) : data(bytes.data()), left(bytes.size()) {}

    size_t Left() const { return left; }
    // Copies the next size bytes into target; false, without moving, if fewer are left.
    bool Get(void* target, size_t size)
    {
        if (size > left)
            return false;
        std::memcpy(target, data, size);
        return Skip(size);
    }
    bool Skip(size_t size)
    {
        if (size > left)
            return false;
        data += size;
        left -= size;
        return true;
    }

private:
    const char* data;
    size_t left;
};

}  // namespace

int Stabilize::CheckMatchingFile(const char* path, const void* payload, size_t length)
{
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        LogFromThread(3, "Could not open matching file (.cfg)!");
        return 1;
    }
    // The file as far as its identity goes, which decides how the source is
    // recognised; what may follow is not read.
    const size_t longest = kPathBlock + kFormatBytes + length + kIdentityBytes;
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[longest]);
    if (!bytes) {
        std::fclose(file);
        LogFromThread(3, "Out of memory!");
        return -1;
    }
    const size_t size = std::fread(bytes.get(), 1, longest, file);
    std::fclose(file);
    ClipIdentity recorded;
    const Tail tail = RecordedIdentity(bytes.get(), size, length, recorded);

    // A copied or moved clip is recognised by its identity; without one on
    // both sides, by its path.  A damaged identity recognises no clip: no
    // writer makes one, and the path would take another clip of that name.
    if (tail == Tail::Damaged || (recorded.Known() && Source.identity.Known() && recorded != Source.identity)) {
        LogMisfit(Fit::OtherClip);
        return 2;
    }
    if (!recorded.Known() || !Source.identity.Known()) {
        char expected[kPathBlock];
        PathBlock(Paths.SourcePath, expected);
        if (size < kPathBlock || std::memcmp(expected, bytes.get(), kPathBlock) != 0) {
            LogFromThread(3, "Out of date!");
            return 2;
        }
    }
    // A file cut short names no size and no parameters: it cannot match.
    if (size < kPathBlock + kFormatBytes) {
        LogFromThread(3, "Data file out of date!");
        return 2;
    }
    int32_t format[3];
    std::memcpy(format, bytes.get() + kPathBlock, sizeof format);
    Width = format[0];
    Height = format[1];
    Fps = format[2];
    DataIdentity = recorded;
    if (!CheckDataFit(*this, Source))
        return 2;
    const char* storedPayload = bytes.get() + kPathBlock + kFormatBytes;
    if (size < kPathBlock + kFormatBytes + length || std::memcmp(storedPayload, payload, length) != 0) {
        LogFromThread(3, "Data file out of date!");
        return 2;
    }
    return 0;
}

int32_t Stabilize::StabilizingFileTag()
{
    return StabilizerKind() + kCentreShifts;
}

int Stabilize::WriteTrackingFiles()
{
    const int32_t format[3] = {Width, Height, Fps};
    return WriteDataPair(
        Paths.TrackingCfgPath, Paths.SourcePath, format, &Analysis, sizeof Analysis, DataIdentity, Paths.TrackingPath,
        [&](NewFile& file) {
            const int32_t frames = static_cast<int32_t>(TrackedPoints.size());
            bool ok = file.Write(&frames, sizeof frames);
            for (size_t i = 0; ok && i < TrackedPoints.size(); ++i) {
                const std::vector<cv::Point2f>& points = TrackedPoints[i];
                const int32_t count = static_cast<int32_t>(points.size());
                ok = file.Write(&count, sizeof count) && file.Write(points.data(), points.size() * kPointBytes);
            }
            return ok;
        },
        "Could not write Tracking file!", "Tracking file written!");
}

int Stabilize::ReadTrackingFile(const AnalysisParameters& params)
{
    Analysis = params;
    const int matching = CheckMatchingFile(Paths.TrackingCfgPath, &Analysis, sizeof Analysis);
    if (matching != 0) {
        LogFromThread(3, matching == 2 ? "Tracking file out of date!" : "Tracking file loading failed!");
        return matching;
    }
    if (TrackingLoaded)
        return 0;
    std::vector<char> bytes;
    if (!ReadWholeFile(Paths.TrackingPath, bytes)) {
        LogFromThread(3, "Tracking file loading failed!");
        return 1;
    }
    const char* const kind = "Tracking";
    const char* const path = Paths.TrackingPath;
    if (bytes.empty())
        return Damaged(kind, "empty", path);
    ByteReader in(bytes);
    int32_t frames = 0;
    if (!in.Get(&frames, sizeof frames))
        return Damaged(kind, "cut short", path);
    if (frames < 2 || frames > kMaxFrames)
        return Damaged(kind, "bad frame count", path);
    // Every frame record takes at least its 4-byte count.
    if (static_cast<size_t>(frames) > in.Left() / sizeof(int32_t))
        return Damaged(kind, "cut short", path);
    // Walk the records once before anything in memory changes.
    ByteReader check = in;
    for (int32_t i = 0; i < frames; ++i) {
        int32_t count = 0;
        if (!check.Get(&count, sizeof count))
            return Damaged(kind, "cut short", path);
        if (count < 0)
            return Damaged(kind, "bad point count", path);
        if (static_cast<size_t>(count) > check.Left() / kPointBytes)
            return Damaged(kind, "cut short", path);
        for (int64_t k = 0; k < 2 * int64_t(count); ++k) {
            float v = 0;
            check.Get(&v, sizeof v);
            if (!std::isfinite(v))
                return Damaged(kind, "bad point", path);
        }
    }
    if (check.Left() != 0)
        return Damaged(kind, "extra bytes", path);
    // Frames whose points are not stored keep what they held.
    TrackedPoints.resize(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
        int32_t count = 0;
        in.Get(&count, sizeof count);
        if (count >= kMinStoredPoints && count <= kMaxStoredPoints) {
            std::vector<cv::Point2f>& points = TrackedPoints[static_cast<size_t>(i)];
            points.resize(static_cast<size_t>(count));
            in.Get(points.data(), points.size() * kPointBytes);
        } else if (count > 0) {
            in.Skip(static_cast<size_t>(count) * kPointBytes);
        }
    }
    TrackingLoaded = true;
    LogFromThread(1, "Tracking file read successfully!");
    return 0;
}

int PosRotStabilizer::WriteStabilizationFile()
{
    const int32_t tag = StabilizingFileTag();
    const int32_t format[3] = {Width, Height, Fps};
    return WriteDataPair(
        Paths.StabilizationCfgPath, Paths.SourcePath, format, &tag, sizeof tag, DataIdentity, Paths.StabilizationPath,
        [&](NewFile& file) {
            const int32_t count = static_cast<int32_t>(MotionCount);
            bool ok = file.Write(&count, sizeof count);
            for (size_t i = 0; ok && i < MotionCount; ++i) {
                const double record[3] = {Dx[i], Dy[i], Angle[i]};
                ok = file.Write(record, sizeof record);
            }
            return ok;
        },
        "Stabilizing file access error!", "Stabilizing file written!");
}

int PosRotStabilizer::ReadStabilizationFile()
{
    const int32_t tag = StabilizingFileTag();
    const int matching = CheckMatchingFile(Paths.StabilizationCfgPath, &tag, sizeof tag);
    if (matching != 0) {
        LogFromThread(3, matching == 2 ? "Stabilizing file out of date!" : "Stabilizing file loading failed!");
        return matching;
    }
    std::vector<char> bytes;
    if (!ReadWholeFile(Paths.StabilizationPath, bytes)) {
        LogFromThread(3, "Stabilizing file access error!");
        return 1;
    }
    const char* const kind = "Stabilizing";
    const char* const path = Paths.StabilizationPath;
    if (bytes.empty())
        return Damaged(kind, "empty", path);
    ByteReader in(bytes);
    int32_t count = 0;
    if (!in.Get(&count, sizeof count))
        return Damaged(kind, "cut short", path);
    if (count < 2 || count > kMaxFrames)
        return Damaged(kind, "bad frame count", path);
    if (static_cast<size_t>(count) > in.Left() / kMotionBytes)
        return Damaged(kind, "cut short", path);
    if (in.Left() != static_cast<size_t>(count) * kMotionBytes)
        return Damaged(kind, "extra bytes", path);
    // No frame moves by more than the frame's larger side or turns by more
    // than half a turn; anything else (an Inf, a NaN) is no motion data.
    const double side = static_cast<double>(std::max(Width, Height));
    ByteReader check = in;
    for (int32_t i = 0; i < count; ++i) {
        double record[3];
        check.Get(record, sizeof record);
        const bool finite = std::isfinite(record[0]) && std::isfinite(record[1]) && std::isfinite(record[2]);
        if (!finite || (side > 0 && (std::abs(record[0]) > side || std::abs(record[1]) > side)) ||
            std::abs(record[2]) > M_PI)
            return Damaged(kind, "bad motion record", path);
    }
    ResizeMotion(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        double record[3];
        in.Get(record, sizeof record);
        StoreMotion(record[0], record[1], record[2]);
    }
    MotionPresent = true;
    LogFromThread(1, "Stabilizing file read successfully!");
    return 0;
}
