#include "video/StreamEnd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Matroska element IDs, marker bits kept.
constexpr uint32_t kEbml = 0x1A45DFA3;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kTrackNumber = 0xD7;
constexpr uint32_t kTrackType = 0x83;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kClusterTimestamp = 0xE7;
constexpr uint32_t kSimpleBlock = 0xA3;
constexpr uint32_t kBlockGroup = 0xA0;
constexpr uint32_t kBlock = 0xA1;
constexpr uint32_t kCrc32 = 0xBF;
constexpr uint32_t kVoid = 0xEC;
constexpr uint64_t kVideoTrack = 1;
constexpr uint64_t kUnknownSize = UINT64_MAX;

constexpr int64_t kFirstLook = 256 << 10;   // bytes read at the file's end at first
constexpr int64_t kFarthestLook = 32 << 20;  // bytes from its end a cluster is looked for in, at most
constexpr int64_t kLargestTracks = 1 << 20;  // a Tracks element larger is not read
constexpr size_t kLastPackets = 16;          // more than any codec reorders

// An element's ID and data size at `p`; `length` is its header's, 0 when
// what is at `p` is no element header within `end`.
struct Element {
    uint32_t id = 0;
    uint64_t size = 0;
    size_t length = 0;
};

// A variable-length integer of EBML: its length, 0 when none fits.
size_t Vint(const uint8_t* p, const uint8_t* end, bool isId, uint64_t* value)
{
    if (p >= end || *p == 0)
        return 0;
    size_t length = 1;
    while (!(*p & (0x80 >> (length - 1))))
        ++length;
    if (length > (isId ? 4u : 8u) || static_cast<size_t>(end - p) < length)
        return 0;
    uint64_t v = isId ? *p : *p & (0xFFu >> length);
    bool allOnes = v == (0xFFu >> length);
    for (size_t i = 1; i < length; ++i) {
        v = v << 8 | p[i];
        allOnes = allOnes && p[i] == 0xFF;
    }
    *value = !isId && allOnes ? kUnknownSize : v;
    return length;
}

Element HeaderAt(const uint8_t* p, const uint8_t* end)
{
    Element e;
    uint64_t id = 0;
    const size_t idLength = Vint(p, end, true, &id);
    const size_t sizeLength = idLength ? Vint(p + idLength, end, false, &e.size) : 0;
    if (sizeLength) {
        e.id = static_cast<uint32_t>(id);
        e.length = idLength + sizeLength;
    }
    return e;
}

uint64_t Unsigned(const uint8_t* p, uint64_t size)
{
    uint64_t v = 0;
    for (uint64_t i = 0; i < size; ++i)
        v = v << 8 | p[i];
    return v;
}

// Calls `child` with every whole child element of the data [p, end); stops
// at one that does not fit, or where `child` returns false.
template <typename Child>
void Children(const uint8_t* p, const uint8_t* end, Child child)
{
    while (p < end) {
        const Element e = HeaderAt(p, end);
        if (!e.length || e.size == kUnknownSize || e.size > static_cast<uint64_t>(end - p) - e.length)
            return;
        if (!child(e, p + e.length))
            return;
        p += e.length + e.size;
    }
}

// The track number of the `nth` video track listed in Tracks data.
uint64_t VideoTrackNumber(const uint8_t* p, const uint8_t* end, int nth)
{
    uint64_t found = 0;
    Children(p, end, [&](const Element& entry, const uint8_t* data) {
        if (entry.id != kTrackEntry)
            return true;
        uint64_t number = 0, type = 0;
        Children(data, data + entry.size, [&](const Element& e, const uint8_t* value) {
            if ((e.id == kTrackNumber || e.id == kTrackType) && e.size >= 1 && e.size <= 8)
                (e.id == kTrackNumber ? number : type) = Unsigned(value, e.size);
            return true;
        });
        if (type == kVideoTrack && nth-- == 0)
            found = number;
        return found == 0;
    });
    return found;
}

// `bytes` bytes of the file from `at`: false where it holds fewer.
bool ReadAt(int fd, int64_t at, uint8_t* into, int64_t bytes)
{
    while (bytes > 0) {
        const ssize_t n = ::pread(fd, into, static_cast<size_t>(bytes), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into += n;
        at += n;
        bytes -= n;
    }
    return true;
}

// The header of the element at `at` of the file.
Element HeaderIn(int fd, int64_t at, int64_t fileSize)
{
    uint8_t bytes[12] = {};
    const int64_t n = std::min<int64_t>(sizeof bytes, fileSize - at);
    return n > 0 && ReadAt(fd, at, bytes, n) ? HeaderAt(bytes, bytes + n) : Element();
}

// The number of the file's `nth` video track, from its Tracks element
// (which comes before the first cluster); 0 when not found.
uint64_t TrackNumberIn(int fd, int64_t fileSize, int nth)
{
    const Element ebml = HeaderIn(fd, 0, fileSize);
    if (ebml.id != kEbml || ebml.size == kUnknownSize)
        return 0;
    int64_t at = static_cast<int64_t>(ebml.length + ebml.size);
    const Element segment = HeaderIn(fd, at, fileSize);
    if (segment.id != kSegment)
        return 0;
    at += segment.length;
    for (;;) {
        const Element e = HeaderIn(fd, at, fileSize);
        if (!e.length || e.size == kUnknownSize || e.id == kCluster ||
            e.size > static_cast<uint64_t>(fileSize - at) - e.length)
            return 0;
        if (e.id == kTracks) {
            if (e.size > static_cast<uint64_t>(kLargestTracks))
                return 0;
            std::vector<uint8_t> tracks(e.size);
            if (!ReadAt(fd, at + e.length, tracks.data(), static_cast<int64_t>(e.size)))
                return 0;
            return VideoTrackNumber(tracks.data(), tracks.data() + tracks.size(), nth);
        }
        at += static_cast<int64_t>(e.length + e.size);
    }
}

// The stamp of a block of `track` at `p`, into `stamps`.
void BlockStamp(const uint8_t* p, const uint8_t* end, uint64_t track, int64_t clusterTime, std::vector<int64_t>& stamps)
{
    uint64_t number = 0;
    const size_t length = Vint(p, end, false, &number);
    if (!length || number != track || end - p < static_cast<ptrdiff_t>(length + 2))
        return;
    const int16_t relative = static_cast<int16_t>(p[length] << 8 | p[length + 1]);
    stamps.push_back(clusterTime + relative);
}

// The stamps of the blocks of `track` in the cluster at `p`, in file order;
// false when what is at `p` is no cluster (with a time stamp first).  A
// cluster of unknown size (as browsers write) ends where an element of the
// segment's own level begins; one cut off by the file's end, at its last
// whole block.
bool ClusterStamps(const uint8_t* p, const uint8_t* end, uint64_t track, std::vector<int64_t>& stamps)
{
    const Element cluster = HeaderAt(p, end);
    if (cluster.id != kCluster)
        return false;
    const uint8_t* data = p + cluster.length;
    const uint8_t* clusterEnd =
        cluster.size == kUnknownSize || cluster.size > static_cast<uint64_t>(end - data) ? end : data + cluster.size;
    // Its time stamp comes before its blocks, after a checksum or padding.
    const uint8_t* q = data;
    Element time = HeaderAt(q, clusterEnd);
    while (time.length && (time.id == kCrc32 || time.id == kVoid) &&
           time.size <= static_cast<uint64_t>(clusterEnd - q) - time.length) {
        q += time.length + time.size;
        time = HeaderAt(q, clusterEnd);
    }
    if (time.id != kClusterTimestamp || time.size < 1 || time.size > 8 ||
        time.size > static_cast<uint64_t>(clusterEnd - q) - time.length)
        return false;
    const int64_t clusterTime = static_cast<int64_t>(Unsigned(q + time.length, time.size));
    // Elements of the segment's level have IDs of four bytes; a cluster's
    // children shorter ones.
    while (q < clusterEnd) {
        const Element e = HeaderAt(q, clusterEnd);
        if (!e.length || e.id > 0xFFFFFF || e.size == kUnknownSize ||
            e.size > static_cast<uint64_t>(clusterEnd - q) - e.length)
            break;
        const uint8_t* value = q + e.length;
        if (e.id == kSimpleBlock) {
            BlockStamp(value, value + e.size, track, clusterTime, stamps);
        } else if (e.id == kBlockGroup) {
            Children(value, value + e.size, [&](const Element& c, const uint8_t* block) {
                if (c.id == kBlock)
                    BlockStamp(block, block + c.size, track, clusterTime, stamps);
                return c.id != kBlock;
            });
        }
        q = value + e.size;
    }
    return true;
}

}  // namespace

int64_t LastVideoStamp(const AVFormatContext* input, const AVStream* stream, const char* path)
{
    if (!input->iformat || !input->iformat->name || !std::strstr(input->iformat->name, "matroska"))
        return AV_NOPTS_VALUE;
    // The stream's place among the video tracks, which FFmpeg lists in the
    // order of the file's Tracks.
    int nth = 0;
    for (int i = 0; i < stream->index; ++i) {
        const AVStream* s = input->streams[i];
        nth += s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC);
    }
    // Not blocking, and a regular file only: the name may have come to stand
    // for a pipe since the reader opened it.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return AV_NOPTS_VALUE;
    struct stat status {};
    const int64_t fileSize = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? status.st_size : 0;
    const uint64_t track = fileSize > 0 ? TrackNumberIn(fd, fileSize, nth) : 0;
    // The file's end is read backwards, more at every turn, until a cluster
    // with the track's blocks begins in what was read.
    int64_t last = AV_NOPTS_VALUE;
    std::vector<uint8_t> tail;
    int64_t from = fileSize;
    for (int64_t look = kFirstLook; track != 0 && from > 0 && last == AV_NOPTS_VALUE; look *= 2) {
        const int64_t start = std::max<int64_t>(0, fileSize - std::min(look, kFarthestLook));
        if (start == from)
            break;
        std::vector<uint8_t> grown(static_cast<size_t>(fileSize - start));
        if (!ReadAt(fd, start, grown.data(), from - start))
            break;
        std::copy(tail.begin(), tail.end(), grown.begin() + (from - start));
        tail.swap(grown);
        // Clusters whose ID begins in the part read now; those after were
        // looked at before.
        const uint8_t* end = tail.data() + tail.size();
        for (size_t at = static_cast<size_t>(from - start); at-- > 0 && last == AV_NOPTS_VALUE;) {
            std::vector<int64_t> stamps;
            if (tail[at] != 0x1F || !ClusterStamps(tail.data() + at, end, track, stamps) || stamps.empty())
                continue;
            const size_t kept = std::min(stamps.size(), kLastPackets);
            last = *std::max_element(stamps.end() - static_cast<ptrdiff_t>(kept), stamps.end());
        }
        from = start;
    }
    ::close(fd);
    return last;
}
