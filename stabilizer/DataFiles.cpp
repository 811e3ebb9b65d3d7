// The tracking file, the stabilizing file and their matching (.cfg) files.
// All values are native little-endian int32, float32 and float64 without
// padding.
#include <sys/stat.h>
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
// before have none; readers that know no identity stop before it.
constexpr char kIdentityTag[4] = {'C', 'L', 'I', 'D'};
// Then (first when the source's identity is not known) what ties the matching
// file to its data file: this tag, the data file's size (int64) and its XXH64
// hash (uint64).  Readers that know identities but no ties stop before it
// after an identity, and match nothing where it follows the payload, which
// is safe: the analysis is made again.
constexpr char kTieTag[4] = {'D', 'A', 'T', 'A'};
// Then, in a stabilizing matching file, the tie of the tracking file its
// motion was computed from: this tag, that file's size and its hash.
// Readers that know no such record stop before it.  Later records may
// follow the last record a file of its kind can hold.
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

// The length of the payload of a pair's matching file.
size_t PayloadLength(DataPair pair)
{
    return pair == DataPair::Tracking ? sizeof(AnalysisParameters) : sizeof(int32_t);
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
    Records,   // the records it may hold, in their order, each whole, up to
               // its end or to what follows the last one it can hold
    Damaged,   // anything else: a cut or foreign tag, a cut record, a negative size
};

// The identity, the tie and the tie of what the data were made from that a
// matching file of `size` bytes (read as far as these records go) records
// after a payload of `length` bytes, into id, tie and madeFrom.  Files
// written before a record end where it would be; a file that goes on holds
// there the record that belongs there, whole, or is damaged: one changed
// byte of a tag must not read as a file written before its record.  After
// its tie a tracking matching file holds no record this reader knows.
Tail RecordedTail(const char* bytes, size_t size, size_t length, ClipIdentity& id, DataFileTie& tie,
                  DataFileTie& madeFrom)
{
    size_t at = kPathBlock + kFormatBytes + length;
    if (size <= at)
        return Tail::None;
    ClipIdentity identity;
    const Record clip = ReadRecord(bytes, size, at, kIdentityTag, identity.bytes, identity.hash);
    if (clip == Record::Damaged)
        return Tail::Damaged;
    if (clip == Record::Whole)
        at += kRecordBytes;
    DataFileTie recorded;
    if (size > at) {
        if (ReadRecord(bytes, size, at, kTieTag, recorded.bytes, recorded.hash) != Record::Whole)
            return Tail::Damaged;
        at += kRecordBytes;
    }
    DataFileTie source;
    const Record from = recorded.Known() && size > at
                            ? ReadRecord(bytes, size, at, kMadeFromTag, source.bytes, source.hash)
                            : Record::Absent;
    // Only a stabilizing matching file (the shorter payload) records it.
    const bool madeFromBelongs = length == PayloadLength(DataPair::Stabilizing);
    if (from == Record::Damaged || (from == Record::Absent && madeFromBelongs && recorded.Known() && size > at))
        return Tail::Damaged;
    if (clip == Record::Whole)
        id = identity;
    tie = recorded;
    if (from == Record::Whole)
        madeFrom = source;
    return Tail::Records;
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

// What the matching file at `path` of a pair records of its data file and
// of what they were made from; not known where it records none, is damaged
// or cannot be read.
struct RecordedTies {
    DataFileTie tie, madeFrom;
};

RecordedTies TiesRecorded(DataPair pair, const std::string& path)
{
    ReadableFile file;
    FileBytes bytes;
    ClipIdentity identity;
    RecordedTies ties;
    const size_t length = PayloadLength(pair);
    if (!ReadMatchingStart(path.c_str(), length, file, bytes) ||
        RecordedTail(bytes.Data(), bytes.Size(), length, identity, ties.tie, ties.madeFrom) != Tail::Records)
        return RecordedTies();
    return ties;
}

// The tie that the matching file at `path` of a pair records.
DataFileTie RecordedTie(DataPair pair, const std::string& path) { return TiesRecorded(pair, path).tie; }

// Whether the pair's new matching file `cfg` is moved into place before the
// data files of its group (see CommitPairs): where it records a tie that the
// one it replaces lacks.
bool MatchingFileFirst(DataPair pair, const NewFile& cfg)
{
    if (!cfg.Replaces())
        return false;
    const RecordedTies old = TiesRecorded(pair, cfg.Target()), fresh = TiesRecorded(pair, cfg.TempPath());
    return (fresh.tie.Known() && !old.tie.Known()) || (fresh.madeFrom.Known() && !old.madeFrom.Known());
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

}  // namespace

// A data file and its matching file written whole beside their targets, not
// yet in place, and what their commit tells and sets.
struct HeldPair {
    HeldPair(DataPair pair, const char* dataPath, const char* cfgPath, const char* dataFailed, const char* written,
             DataFileTie& tieTaker)
        : pair(pair), dataPath(dataPath), cfgPath(cfgPath), dataFailed(dataFailed), written(written), tieTaker(tieTaker)
    {
    }

    DataPair pair;
    const char* dataPath;
    const char* cfgPath;
    const char* dataFailed;  // the line when the data file fails
    const char* written;     // the line once the pair is in place
    DataFileTie& tieTaker;   // takes the data file's tie once it is in place
    NewFile data, cfg;
    DataFileTie tie;  // of the data file written
};

namespace {

// The line for a file of a held pair that failed, followed by a line naming
// the file and the cause; 1.
int PairFailed(const HeldPair& p, const NewFile& file)
{
    const bool data = &file == &p.data;
    LogFromThread(3, data ? p.dataFailed : "Could not write matching file (.cfg)!");
    LogFromThread(3, LogLine("Data file not written (" + file.Cause() + "): ",
                             BaseName(data ? p.dataPath : p.cfgPath))
                         .c_str());
    return 1;
}

// The tracking pair of `s` as its writer writes it.
HeldPair TrackingPair(Stabilize& s)
{
    return {DataPair::Tracking,         s.Paths.TrackingPath,    s.Paths.TrackingCfgPath,
            "Could not write Tracking file!", "Tracking file written!", s.TrackingTie};
}

// The held pair's files written beside their targets (not yet moved into
// place): its data file by `fill`, its matching file recording the data
// file written, and `madeFrom` when known; 0, or 1 as PairFailed tells it.
template <typename Fill>
int WriteHeldPair(HeldPair& p, const char* source, const int32_t (&format)[3], const void* payload,
                  const ClipIdentity& identity, const DataFileTie& madeFrom, Fill fill)
{
    if (!p.cfg.Open(p.cfgPath ? p.cfgPath : ""))
        return PairFailed(p, p.cfg);
    TiedWriter out(p.data);
    if (!p.data.Open(p.dataPath ? p.dataPath : "") || !fill(out) || !p.data.Close())
        return PairFailed(p, p.data);
    if (!WriteMatching(p.cfg, source, format, payload, PayloadLength(p.pair), identity, out.Tie(), madeFrom) ||
        !p.cfg.Close())
        return PairFailed(p, p.cfg);
    p.tie = out.Tie();
    return 0;
}

// The held pairs moved into place as one group, as CommitPairs orders them,
// so an interrupted commit keeps the previous pairs or leaves ones that are
// out of date; 0 with each pair's line, or 1 as PairFailed tells it.
int CommitHeld(const std::vector<HeldPair*>& pairs)
{
    std::vector<PairFiles> files;
    for (HeldPair* p : pairs)
        files.push_back({p->pair, &p->data, &p->cfg});
    NewFile* failedFile = nullptr;
    if (!CommitPairs(files, nullptr, &failedFile)) {
        for (HeldPair* p : pairs)
            if (failedFile == &p->data || failedFile == &p->cfg)
                return PairFailed(*p, *failedFile);
        return PairFailed(*pairs.back(), pairs.back()->cfg);
    }
    for (HeldPair* p : pairs) {
        p->tieTaker = p->tie;
        LogFromThread(1, p->written);
    }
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

// ReadDataFile's reading: 0, 1, 2 (not the file tied) or -1, with no line
// but a damaged file's or "Out of memory!".
int ReadTiedFile(DataPair pair, const char* path, const DataFileTie& tie, FileBytes& bytes)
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
    return result;
}

// The data file of `pair` at path whole in memory, once its size is right
// (SizeFault): a file far larger than its matching file ties or its own
// counts announce is refused before it is read, and no more than that is
// read.  0; 2 for a file that is not the one tied, or whose data were made
// from other data than those in memory (`otherSource`; nothing is read),
// with "Data file out of date!" and the pair's own line; -1 for a damaged
// one (its line) or one that no memory holds ("Out of memory!"); 1 for one
// that cannot be opened or read, or that is no regular file (a pipe would
// hold the job, a device has no size), with the pair's own line.
int ReadDataFile(DataPair pair, const char* path, const DataFileTie& tie, bool otherSource, FileBytes& bytes)
{
    const bool tracking = pair == DataPair::Tracking;
    const int result = otherSource ? 2 : ReadTiedFile(pair, path, tie, bytes);
    if (result == 2)
        LogFromThread(3, "Data file out of date!");
    if (result == 1 || result == 2)
        LogFromThread(3, result == 2 ? (tracking ? "Tracking file out of date!" : "Stabilizing file out of date!")
                                     : (tracking ? "Tracking file loading failed!" : "Stabilizing file access error!"));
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

bool CommitPairs(const std::vector<PairFiles>& pairs, NewFile* last, NewFile** failedFile)
{
    std::vector<NewFile*> group, rest;
    for (const PairFiles& p : pairs) {
        if (MatchingFileFirst(p.pair, *p.cfg)) {
            group.push_back(p.cfg);
            rest.push_back(p.data);
        } else {
            rest.push_back(p.data);
            rest.push_back(p.cfg);
        }
    }
    group.insert(group.end(), rest.begin(), rest.end());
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
    HeldPair own = TrackingPair(*this);
    HeldPair& p = heldTracking ? *heldTracking : own;
    const int32_t format[3] = {Width, Height, Fps};
    const auto fill = [&](TiedWriter& file) {
        const int32_t frames = static_cast<int32_t>(TrackedPoints.size());
        bool ok = file.Write(&frames, sizeof frames);
        for (size_t i = 0; ok && i < TrackedPoints.size(); ++i) {
            const std::vector<cv::Point2f>& points = TrackedPoints[i];
            const int32_t count = static_cast<int32_t>(points.size());
            ok = file.Write(&count, sizeof count) && file.Write(points.data(), points.size() * kPointBytes);
        }
        return ok;
    };
    const int written = WriteHeldPair(p, Paths.SourcePath, format, &Analysis, DataIdentity, DataFileTie(), fill);
    // A held pair goes in with the stabilizing pair (WriteStabilizationFile).
    return written != 0 || heldTracking ? written : CommitHeld({&p});
}

int Stabilize::WriteAnalysisFiles()
{
    // A stabilizing matching file in place that records less than the new
    // one (written before it recorded its tracking data, or its own data)
    // would pass its motion for that of the new tracking data once they are
    // in place: the two pairs then go in as one group, in which the new
    // stabilizing matching file goes first (CommitPairs).
    const RecordedTies old = TiesRecorded(DataPair::Stabilizing, Paths.StabilizationCfgPath);
    struct stat st {};
    const bool together = (!old.tie.Known() || !old.madeFrom.Known()) && ::stat(Paths.StabilizationCfgPath, &st) == 0;
    HeldPair tracking = TrackingPair(*this);
    heldTracking = together ? &tracking : nullptr;
    int result = WriteTrackingFiles();
    if (result == 0)
        result = WriteStabilizationFile();
    heldTracking = nullptr;
    return result;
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
    const int read = ReadDataFile(DataPair::Tracking, path, tie, false, bytes);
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
    HeldPair p{DataPair::Stabilizing,           Paths.StabilizationPath,      Paths.StabilizationCfgPath,
               "Stabilizing file access error!", "Stabilizing file written!", written};
    const auto fill = [&](TiedWriter& file) {
        const int32_t count = static_cast<int32_t>(MotionCount);
        bool ok = file.Write(&count, sizeof count);
        for (size_t i = 0; ok && i < MotionCount; ++i) {
            const double record[3] = {Dx[i], Dy[i], Angle[i]};
            ok = file.Write(record, sizeof record);
        }
        return ok;
    };
    // Made from the tracking data held to go in with it, else from those in
    // memory; a held tracking pair goes in in one group with this one.
    const DataFileTie madeFrom = heldTracking ? heldTracking->tie : TrackingTie;
    const int prepared = WriteHeldPair(p, Paths.SourcePath, format, &tag, DataIdentity, madeFrom, fill);
    if (prepared != 0)
        return prepared;
    return heldTracking ? CommitHeld({heldTracking, &p}) : CommitHeld({&p});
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
    const char* const kind = "Stabilizing";
    const char* const path = Paths.StabilizationPath;
    FileBytes bytes;
    // Motion computed from other tracking data than those in memory (a job
    // ended between the two pairs left an older analysis's) is computed again.
    const bool otherTracking = madeFrom.Known() && TrackingTie.Known() && madeFrom != TrackingTie;
    const int read = ReadDataFile(DataPair::Stabilizing, path, tie, otherTracking, bytes);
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
