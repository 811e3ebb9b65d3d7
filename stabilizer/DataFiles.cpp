// The tracking file, the stabilizing file and their matching (.cfg) files.
// All values are native little-endian int32, float32 and float64 without
// padding.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/NewFile.h"
#include "files/ReadFile.h"
#include "log/LogLine.h"
#include "log/LogQueue.h"
#include "stabilizer/PosRotStabilizer.h"
#include "stabilizer/Xxh64.h"

namespace {

constexpr int32_t kMaxFrames = 39999999;
constexpr int32_t kMinStoredPoints = 3;      // frames with fewer points are read as empty
constexpr int32_t kMaxStoredPoints = 19999;  // and so are frames with more
constexpr size_t kPathBlock = 256;
constexpr size_t kPointBytes = 2 * sizeof(float);
constexpr size_t kMotionBytes = 3 * sizeof(double);
constexpr int32_t kCentreShifts = 256;  // stabilizing files whose shifts are those of the frame centre
constexpr int32_t kDisplayShape = 512;  // motion of pixels that are not square, in the shape shown
// After the payload a matching file may record the identity of the source:
// this tag, the file's size (int64) and its hash (uint64).  Files written
// before have none; readers that know no identity stop before it, and this
// one stops after the records it knows, so that later records may follow.
constexpr char kIdentityTag[4] = {'C', 'L', 'I', 'D'};
// Then (first when the source's identity is not known) what ties the matching
// file to its data file: this tag, the data file's size (int64) and its XXH64
// hash (uint64).  Readers that know identities but no ties stop before it
// after an identity, and match nothing where it follows the payload, which
// is safe: the analysis is made again.
constexpr char kTieTag[4] = {'D', 'A', 'T', 'A'};
// Then, in a stabilizing matching file, the tie of the tracking file its
// motion was computed from: this tag, that file's size and its hash.
// Readers that know no such record stop before it.
constexpr char kMadeFromTag[4] = {'T', 'R', 'C', 'K'};
constexpr size_t kRecordBytes = 4 + sizeof(int64_t) + sizeof(uint64_t);
constexpr size_t kFormatBytes = 3 * sizeof(int32_t);

// The source path as the matching file stores it: at most 255 bytes, zero filled.
void PathBlock(const char* source, char (&block)[kPathBlock])
{
    std::memset(block, 0, sizeof block);
    std::memcpy(block, source, strnlen(source, kPathBlock - 1));
}

bool WriteRecord(NewFile& file, const char (&tag)[4], int64_t bytes, uint64_t hash)
{
    return file.Write(tag, sizeof tag) && file.Write(&bytes, sizeof bytes) && file.Write(&hash, sizeof hash);
}

// The bytes of a matching file: source path block, width, height, fps,
// payload, the source's identity when it is known, the data file's tie, and
// the tie of the data the data file was made from when that is known.
bool WriteMatching(NewFile& file, const char* source, const int32_t (&format)[3], const void* payload, size_t length,
                   const ClipIdentity& identity, const DataFileTie& tie, const DataFileTie& madeFrom)
{
    char block[kPathBlock];
    PathBlock(source, block);
    return file.Write(block, sizeof block) && file.Write(format, sizeof format) && file.Write(payload, length) &&
           (!identity.Known() || WriteRecord(file, kIdentityTag, identity.bytes, identity.hash)) &&
           WriteRecord(file, kTieTag, tie.bytes, tie.hash) &&
           (!madeFrom.Known() || WriteRecord(file, kMadeFromTag, madeFrom.bytes, madeFrom.hash));
}

enum class Record {
    Absent,   // the bytes at its place begin with no such tag, or end
    Whole,
    Damaged,  // the tag, cut short after it or with a negative size
};

// The record tagged `tag` at offset `at` of a matching file of `size` bytes.
Record ReadRecord(const char* bytes, size_t size, size_t at, const char (&tag)[4], int64_t& count, uint64_t& hash)
{
    if (size < at + sizeof tag || std::memcmp(bytes + at, tag, sizeof tag) != 0)
        return Record::Absent;
    if (size < at + kRecordBytes)
        return Record::Damaged;
    std::memcpy(&count, bytes + at + sizeof tag, sizeof count);
    std::memcpy(&hash, bytes + at + sizeof tag + sizeof count, sizeof hash);
    return count < 0 ? Record::Damaged : Record::Whole;
}

// What a matching file holds after its payload.
enum class Tail {
    None,      // nothing, as in files written before identities were recorded
    Records,   // the source's identity, the data file's tie or both (and after
               // a tie, what it was made from), whatever follows them
    Damaged,   // anything else: a cut or foreign tag, a cut record, a negative size
};

// The identity, the tie and the tie of what the data were made from that a
// matching file of `size` bytes (read as far as these records go) records
// after a payload of `length` bytes, into id, tie and madeFrom.
Tail RecordedTail(const char* bytes, size_t size, size_t length, ClipIdentity& id, DataFileTie& tie,
                  DataFileTie& madeFrom)
{
    size_t at = kPathBlock + kFormatBytes + length;
    if (size <= at)
        return Tail::None;
    ClipIdentity identity;
    const Record clip = ReadRecord(bytes, size, at, kIdentityTag, identity.bytes, identity.hash);
    if (clip == Record::Whole)
        at += kRecordBytes;
    DataFileTie recorded;
    const Record data = clip == Record::Damaged ? Record::Damaged
                                                : ReadRecord(bytes, size, at, kTieTag, recorded.bytes, recorded.hash);
    if (data == Record::Damaged || (clip == Record::Absent && data == Record::Absent))
        return Tail::Damaged;
    DataFileTie source;
    const Record from = data == Record::Whole
                            ? ReadRecord(bytes, size, at + kRecordBytes, kMadeFromTag, source.bytes, source.hash)
                            : Record::Absent;
    if (from == Record::Damaged)
        return Tail::Damaged;
    if (clip == Record::Whole)
        id = identity;
    if (data == Record::Whole)
        tie = recorded;
    if (from == Record::Whole)
        madeFrom = source;
    return Tail::Records;
}

// The length of the payload of a pair's matching file.
size_t PayloadLength(DataPair pair)
{
    return pair == DataPair::Tracking ? sizeof(AnalysisParameters) : sizeof(int32_t);
}

const char* PairKind(DataPair pair) { return pair == DataPair::Tracking ? "Tracking" : "Stabilizing"; }

// The matching file at `path`, of a payload of `length` bytes, as far as its
// identity, its tie and what its data were made from go, which decide how
// the source and the data files are recognised; what may follow is not read
// (but for a few bytes: some files of /proc are read in whole 8-byte
// entries only).
bool ReadMatchingStart(const char* path, size_t length, ReadableFile& file, FileBytes& bytes)
{
    const size_t start = kPathBlock + kFormatBytes + length + 3 * kRecordBytes;
    return file.Open(path ? path : "") && file.ReadStart(static_cast<int64_t>((start + 7) / 8 * 8), bytes);
}

// The tie that the matching file at `path` of a pair records; not known
// where it records none, is damaged or cannot be read.
DataFileTie RecordedTie(DataPair pair, const std::string& path)
{
    ReadableFile file;
    FileBytes bytes;
    ClipIdentity identity;
    DataFileTie tie, madeFrom;
    const size_t length = PayloadLength(pair);
    if (!ReadMatchingStart(path.c_str(), length, file, bytes) ||
        RecordedTail(bytes.Data(), bytes.Size(), length, identity, tie, madeFrom) != Tail::Records)
        return DataFileTie();
    return tie;
}

// Whether the pair's new matching file `cfg` is moved into place before its
// data file (see CommitPairs).
bool MatchingFileFirst(DataPair pair, const NewFile& cfg)
{
    return cfg.Replaces() && !RecordedTie(pair, cfg.Target()).Known() && RecordedTie(pair, cfg.TempPath()).Known();
}

// The data file as it is written, every byte also into its tie.
class TiedWriter {
public:
    explicit TiedWriter(NewFile& file) : file(file) {}
    bool Write(const void* data, size_t size)
    {
        hash.Add(data, size);
        bytes += static_cast<int64_t>(size);
        return file.Write(data, size);
    }
    DataFileTie Tie() const { return {bytes, hash.Value()}; }

private:
    NewFile& file;
    Xxh64 hash;
    int64_t bytes = 0;
};

// A data file and its matching file of `pair` written whole beside them,
// then moved into place as CommitPairs orders them, so an interrupted write
// keeps the previous pair or leaves one that is out of date; 0, or 1 with
// the failure logged (`dataFailed` when the data file fails), followed by a
// line naming the file and the cause.  The matching file records the data
// file it was written with, into `tie`, and `madeFrom` when known.
template <typename Fill>
int WriteDataPair(DataPair pair, const char* cfgPath, const char* source, const int32_t (&format)[3],
                  const void* payload, const ClipIdentity& identity, const DataFileTie& madeFrom,
                  const char* dataPath, Fill fill, const char* dataFailed, const char* written, DataFileTie& tie)
{
    NewFile cfg, data;
    const auto failed = [](const char* line, const NewFile& file, const char* path) {
        LogFromThread(3, line);
        LogFromThread(3, LogLine("Data file not written (" + file.Cause() + "): ", BaseName(path)).c_str());
        return 1;
    };
    if (!cfg.Open(cfgPath ? cfgPath : ""))
        return failed("Could not write matching file (.cfg)!", cfg, cfgPath);
    TiedWriter out(data);
    if (!data.Open(dataPath ? dataPath : "") || !fill(out) || !data.Close())
        return failed(dataFailed, data, dataPath);
    if (!WriteMatching(cfg, source, format, payload, PayloadLength(pair), identity, out.Tie(), madeFrom) ||
        !cfg.Close())
        return failed("Could not write matching file (.cfg)!", cfg, cfgPath);
    NewFile* failedFile = nullptr;
    if (!CommitPairs({{pair, &data, &cfg}}, nullptr, &failedFile))
        return failedFile == &data ? failed(dataFailed, data, dataPath)
                                   : failed("Could not write matching file (.cfg)!", cfg, cfgPath);
    tie = out.Tie();
    LogFromThread(1, written);
    return 0;
}

// One line naming the damaged file and what is wrong with it; -1.
int Damaged(const char* kind, const char* what, const char* path)
{
    LogFromThread(3, LogLine(std::string(kind) + " file damaged (" + what + "): ", BaseName(path)).c_str());
    return -1;
}

// A bounds-checked cursor over a file's bytes in memory.
class ByteReader {
public:
    explicit ByteReader(const FileBytes& bytes) : data(bytes.Data()), left(bytes.Size()) {}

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

// The same over the first `size` bytes of an open file, which reads only the
// bytes asked for (through a window of 64 KiB): what it skips is never read.
class FileReader {
public:
    FileReader(int fd, int64_t size) : fd(fd), size(size), window(kWindow) {}

    size_t Left() const { return static_cast<size_t>(size - at); }
    // False, without moving, if fewer are left or the file cannot give them.
    bool Get(void* target, size_t count)
    {
        if (count > Left())
            return false;
        if (at < windowAt || at + static_cast<int64_t>(count) > windowAt + static_cast<int64_t>(windowSize)) {
            windowAt = at;
            windowSize = 0;
            const size_t want = static_cast<size_t>(std::min<int64_t>(kWindow, size - at));
            while (windowSize < want) {
                const ssize_t got = ::pread(fd, window.data() + windowSize, want - windowSize,
                                            static_cast<off_t>(at + static_cast<int64_t>(windowSize)));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                windowSize += static_cast<size_t>(got);
            }
            if (windowSize < count)
                return false;
        }
        std::memcpy(target, window.data() + (at - windowAt), count);
        at += static_cast<int64_t>(count);
        return true;
    }
    bool Skip(size_t count)
    {
        if (count > Left())
            return false;
        at += static_cast<int64_t>(count);
        return true;
    }

private:
    static constexpr size_t kWindow = 65536;
    int fd;
    int64_t size;
    int64_t at = 0;
    std::vector<char> window;
    int64_t windowAt = 0;
    size_t windowSize = 0;
};

// What is wrong with the tracking file read through `in` (its frame count,
// then per frame its point count and its points, which account for every
// byte), or null.  With `points` each point must be a number, which reads
// every byte; without, the points are skipped, so that the counts are
// checked against the file's size before the file is read.
template <typename In>
const char* TrackingDamage(In& in, bool points)
{
    int32_t frames = 0;
    if (!in.Get(&frames, sizeof frames))
        return "cut short";
    if (frames < 2 || frames > kMaxFrames)
        return "bad frame count";
    // Every frame record takes at least its 4-byte count.
    if (static_cast<size_t>(frames) > in.Left() / sizeof(int32_t))
        return "cut short";
    for (int32_t i = 0; i < frames; ++i) {
        int32_t count = 0;
        if (!in.Get(&count, sizeof count))
            return "cut short";
        if (count < 0)
            return "bad point count";
        if (static_cast<size_t>(count) > in.Left() / kPointBytes)
            return "cut short";
        if (!points) {
            in.Skip(static_cast<size_t>(count) * kPointBytes);
            continue;
        }
        for (int64_t k = 0; k < 2 * int64_t(count); ++k) {
            float v = 0;
            in.Get(&v, sizeof v);
            if (!std::isfinite(v))
                return "bad point";
        }
    }
    return in.Left() != 0 ? "extra bytes" : nullptr;
}

// What is wrong with the layout of the stabilizing file read through `in`:
// its entry count, into count, must be that of the records that follow; or null.
template <typename In>
const char* MotionDamage(In& in, int32_t& count)
{
    if (!in.Get(&count, sizeof count))
        return "cut short";
    if (count < 2 || count > kMaxFrames)
        return "bad frame count";
    if (static_cast<size_t>(count) > in.Left() / kMotionBytes)
        return "cut short";
    if (in.Left() != static_cast<size_t>(count) * kMotionBytes)
        return "extra bytes";
    return nullptr;
}

// The layout of a pair's data file read through `in`, its counts walked
// without reading the rest: what is wrong with it, or null.
const char* LayoutDamage(DataPair pair, FileReader& in)
{
    int32_t count = 0;
    return pair == DataPair::Tracking ? TrackingDamage(in, false) : MotionDamage(in, count);
}

// What the reader finds wrong with the open data file of `pair` before it
// reads a byte of it: kNotTied where its size is not the one `tie` records,
// else, where no tie is recorded, what is wrong with the size its own counts
// announce; or null.
const char* const kNotTied = "out of date";

const char* SizeFault(DataPair pair, const ReadableFile& file, const DataFileTie& tie)
{
    const int64_t size = file.Size();
    if (tie.Known())
        return size == tie.bytes ? nullptr : kNotTied;
    FileReader layout(file.Descriptor(), size);
    return size == 0 ? "empty" : LayoutDamage(pair, layout);
}

DataFileTie TieOf(const FileBytes& bytes)
{
    Xxh64 hash;
    hash.Add(bytes.Data(), bytes.Size());
    return {static_cast<int64_t>(bytes.Size()), hash.Value()};
}

// The data file of `pair` at path whole in memory, once its size is right
// (SizeFault): a file far larger than its matching file ties or its own
// counts announce is refused before it is read, and no more than that is
// read.  0; 2 for a file that is not the one tied ("Data file out of
// date!"); -1 for a damaged one (its line) or one that no memory holds
// ("Out of memory!"); 1 for one that cannot be opened or read, or that is
// no regular file (a pipe would hold the job, a device has no size).
int ReadDataFile(DataPair pair, const char* path, const DataFileTie& tie, FileBytes& bytes)
{
    const char* const kind = PairKind(pair);
    ReadableFile file;
    if (!file.Open(path ? path : ""))
        return 1;
    const char* fault = SizeFault(pair, file, tie);
    int result = !fault ? 0 : fault == kNotTied ? 2 : Damaged(kind, fault, path);
    if (result == 0 && !file.ReadAll(file.Size(), bytes)) {
        // A file that grew since its size was taken is not the one checked.
        const ReadFailure::Kind failed = file.Failure().kind;
        result = failed == ReadFailure::NoMemory   ? -1
                 : failed != ReadFailure::TooLarge ? 1
                 : tie.Known()                     ? 2
                                                   : Damaged(kind, "extra bytes", path);
        if (failed == ReadFailure::NoMemory)
            LogFromThread(3, "Out of memory!");
    }
    if (result == 0 && tie.Known() && TieOf(bytes) != tie)
        result = 2;
    if (result == 2)
        LogFromThread(3, "Data file out of date!");
    return result;
}

}  // namespace

int Stabilize::CheckMatchingFile(const char* path, const void* payload, size_t length, DataFileTie* tie,
                                 DataFileTie* madeFrom)
{
    if (tie)
        *tie = DataFileTie();
    if (madeFrom)
        *madeFrom = DataFileTie();
    ReadableFile file;
    FileBytes read;
    if (!ReadMatchingStart(path, length, file, read)) {
        const bool memory = file.Failure().kind == ReadFailure::NoMemory;
        LogFromThread(3, memory ? "Out of memory!" : "Could not open matching file (.cfg)!");
        return memory ? -1 : 1;
    }
    const size_t size = read.Size();
    const char* const bytes = read.Data();
    ClipIdentity recorded;
    DataFileTie recordedTie, recordedSource;
    const Tail tail = RecordedTail(bytes, size, length, recorded, recordedTie, recordedSource);

    // A copied or moved clip is recognised by its identity; without one on
    // both sides, by its path.  A damaged identity or tie recognises no clip:
    // no writer makes one, and the path would take another clip of that name.
    if (tail == Tail::Damaged || (recorded.Known() && Source.identity.Known() && recorded != Source.identity)) {
        LogMisfit(Fit::OtherClip);
        return 2;
    }
    if (!recorded.Known() || !Source.identity.Known()) {
        char expected[kPathBlock];
        PathBlock(Paths.SourcePath, expected);
        if (size < kPathBlock || std::memcmp(expected, bytes, kPathBlock) != 0) {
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
    std::memcpy(format, bytes + kPathBlock, sizeof format);
    Width = format[0];
    Height = format[1];
    Fps = format[2];
    DataIdentity = recorded;
    if (!CheckDataFit(*this, Source))
        return 2;
    const char* storedPayload = bytes + kPathBlock + kFormatBytes;
    if (size < kPathBlock + kFormatBytes + length || std::memcmp(storedPayload, payload, length) != 0) {
        LogFromThread(3, "Data file out of date!");
        return 2;
    }
    if (tie)
        *tie = recordedTie;
    if (madeFrom)
        *madeFrom = recordedSource;
    return 0;
}

bool CommitPairs(std::initializer_list<PairFiles> pairs, NewFile* last, NewFile** failedFile)
{
    std::vector<NewFile*> group;
    for (const PairFiles& p : pairs) {
        const bool cfgFirst = MatchingFileFirst(p.pair, *p.cfg);
        group.push_back(cfgFirst ? p.cfg : p.data);
        group.push_back(cfgFirst ? p.data : p.cfg);
    }
    if (last)
        group.push_back(last);
    return CommitAll(group, failedFile);
}

std::string DataFileSizeFault(DataPair pair, const std::string& path, const std::string& cfgPath)
{
    ReadableFile file;
    if (!file.Open(path))
        return std::string();
    const char* fault = SizeFault(pair, file, RecordedTie(pair, cfgPath));
    return !fault ? std::string() : fault == kNotTied ? fault : std::string("damaged: ") + fault;
}

int32_t Stabilize::StabilizingFileTag()
{
    return StabilizerKind() + kCentreShifts + (PixelAspect() != 1.0 ? kDisplayShape : 0);
}

int Stabilize::WriteTrackingFiles()
{
    const int32_t format[3] = {Width, Height, Fps};
    return WriteDataPair(
        DataPair::Tracking, Paths.TrackingCfgPath, Paths.SourcePath, format, &Analysis, DataIdentity, DataFileTie(),
        Paths.TrackingPath,
        [&](TiedWriter& file) {
            const int32_t frames = static_cast<int32_t>(TrackedPoints.size());
            bool ok = file.Write(&frames, sizeof frames);
            for (size_t i = 0; ok && i < TrackedPoints.size(); ++i) {
                const std::vector<cv::Point2f>& points = TrackedPoints[i];
                const int32_t count = static_cast<int32_t>(points.size());
                ok = file.Write(&count, sizeof count) && file.Write(points.data(), points.size() * kPointBytes);
            }
            return ok;
        },
        "Could not write Tracking file!", "Tracking file written!", TrackingTie);
}

int Stabilize::ReadTrackingFile(const AnalysisParameters& params)
{
    Analysis = params;
    DataFileTie tie;
    const int matching = CheckMatchingFile(Paths.TrackingCfgPath, &Analysis, sizeof Analysis, &tie);
    if (matching != 0) {
        LogFromThread(3, matching == 2 ? "Tracking file out of date!" : "Tracking file loading failed!");
        return matching;
    }
    if (TrackingLoaded)
        return 0;
    const char* const kind = "Tracking";
    const char* const path = Paths.TrackingPath;
    FileBytes bytes;
    const int read = ReadDataFile(DataPair::Tracking, path, tie, bytes);
    if (read == 1 || read == 2)
        LogFromThread(3, read == 2 ? "Tracking file out of date!" : "Tracking file loading failed!");
    if (read != 0)
        return read;
    // Walk the records once more, points and all, before anything in memory changes.
    ByteReader check(bytes);
    if (const char* what = TrackingDamage(check, true))
        return Damaged(kind, what, path);
    ByteReader in(bytes);
    int32_t frames = 0;
    in.Get(&frames, sizeof frames);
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
    TrackingTie = tie.Known() ? tie : TieOf(bytes);
    LogFromThread(1, "Tracking file read successfully!");
    return 0;
}

int PosRotStabilizer::WriteStabilizationFile()
{
    const int32_t tag = StabilizingFileTag();
    const int32_t format[3] = {Width, Height, Fps};
    DataFileTie written;
    return WriteDataPair(
        DataPair::Stabilizing, Paths.StabilizationCfgPath, Paths.SourcePath, format, &tag, DataIdentity, TrackingTie,
        Paths.StabilizationPath,
        [&](TiedWriter& file) {
            const int32_t count = static_cast<int32_t>(MotionCount);
            bool ok = file.Write(&count, sizeof count);
            for (size_t i = 0; ok && i < MotionCount; ++i) {
                const double record[3] = {Dx[i], Dy[i], Angle[i]};
                ok = file.Write(record, sizeof record);
            }
            return ok;
        },
        "Stabilizing file access error!", "Stabilizing file written!", written);
}

int PosRotStabilizer::ReadStabilizationFile()
{
    const int32_t tag = StabilizingFileTag();
    DataFileTie tie, madeFrom;
    const int matching = CheckMatchingFile(Paths.StabilizationCfgPath, &tag, sizeof tag, &tie, &madeFrom);
    if (matching != 0) {
        LogFromThread(3, matching == 2 ? "Stabilizing file out of date!" : "Stabilizing file loading failed!");
        return matching;
    }
    // Motion computed from other tracking data than those in memory (a job
    // ended between the two pairs left an older analysis's) is computed again.
    if (madeFrom.Known() && TrackingTie.Known() && madeFrom != TrackingTie) {
        LogFromThread(3, "Data file out of date!");
        LogFromThread(3, "Stabilizing file out of date!");
        return 2;
    }
    const char* const kind = "Stabilizing";
    const char* const path = Paths.StabilizationPath;
    FileBytes bytes;
    const int read = ReadDataFile(DataPair::Stabilizing, path, tie, bytes);
    if (read == 1 || read == 2)
        LogFromThread(3, read == 2 ? "Stabilizing file out of date!" : "Stabilizing file access error!");
    if (read != 0)
        return read;
    ByteReader in(bytes);
    int32_t count = 0;
    if (const char* what = MotionDamage(in, count))
        return Damaged(kind, what, path);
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
