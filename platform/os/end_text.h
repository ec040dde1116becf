#pragma once
// What the writers of an end share (the fault road, the store of the ready
// text, the last lines), inside platform/os only: text built on the stack, the
// local time read from the clock alone, whole writes. Nothing here takes a
// lock or allocates, so each runs in a signal handler of a process whose heap
// may be broken.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/types.h>

namespace Platform::Os::EndText {

constexpr size_t PathMax = 4096;

// A setting the road reads: written before, in normal context.
struct PathSetting {
    char path[PathMax] = "";
    void set(const std::string& value)
    {
        // A path too long to hold is no path: nothing is written there.
        const size_t size = value.size() < PathMax ? value.size() : 0;
        std::memcpy(path, value.data(), size);
        path[size] = 0;
    }
};

pid_t threadId();
void pauseMs(int ms);
// Every byte, through interruptions; false on the first failed write (errno kept).
bool writeAll(int fd, const char* data, size_t size);

// Text built on the stack.
template <size_t Capacity>
class Text {
public:
    Text& add(const char* text)
    {
        while (text && *text && size_ + 1 < Capacity)
            data_[size_++] = *text++;
        data_[size_] = 0;
        return *this;
    }
    Text& add(char c)
    {
        const char text[2] = {c, 0};
        return add(text);
    }
    Text& number(unsigned long long value, unsigned base = 10, int width = 0)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[value % base];
            value /= base;
        } while (value && n < 24);
        while (n < width && n < 24)
            digits[n++] = '0';
        while (n > 0)
            add(digits[--n]);
        return *this;
    }
    // Wide text as UTF-8; code points that are none become U+FFFD.
    Text& wide(const wchar_t* text)
    {
        for (; text && *text; ++text) {
            unsigned long c = static_cast<unsigned long>(*text);
            if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
                c = 0xFFFD;
            char bytes[5] = {};
            if (c < 0x80) {
                bytes[0] = char(c);
            } else if (c < 0x800) {
                bytes[0] = char(0xC0 | (c >> 6));
                bytes[1] = char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                bytes[0] = char(0xE0 | (c >> 12));
                bytes[1] = char(0x80 | ((c >> 6) & 0x3F));
                bytes[2] = char(0x80 | (c & 0x3F));
            } else {
                bytes[0] = char(0xF0 | (c >> 18));
                bytes[1] = char(0x80 | ((c >> 12) & 0x3F));
                bytes[2] = char(0x80 | ((c >> 6) & 0x3F));
                bytes[3] = char(0x80 | (c & 0x3F));
            }
            if (size_ + std::strlen(bytes) + 1 >= Capacity)
                break;
            add(bytes);
        }
        return *this;
    }
    const char* c_str() const { return data_; }
    size_t size() const { return size_; }
    void clear()
    {
        size_ = 0;
        data_[0] = 0;
    }

private:
    char data_[Capacity] = {};
    size_t size_ = 0;
};
using Path = Text<PathMax + 128>;
using Line = Text<4096>;

// The local time, from the clock and the offset from UTC read last in normal
// context (the local time functions take locks).
struct Stamp {
    long long year;
    int month, day, hour, minute, second, millisecond;
};
Stamp now();
// The local time of a moment of the system's clock (a file's time).
Stamp stampAt(const timespec& clock);
// Reads the offset now; called wherever a setting or a text is kept.
void readLocalOffset();

// "YYYY-MM-DD_hh-mm-ss-mmm", as the program names its backups and logs.
template <size_t N>
void addStamp(Text<N>& text, const Stamp& s)
{
    text.number(s.year, 10, 2).add('-').number(s.month, 10, 2).add('-').number(s.day, 10, 2).add('_');
    text.number(s.hour, 10, 2).add('-').number(s.minute, 10, 2).add('-').number(s.second, 10, 2).add('-');
    text.number(s.millisecond, 10, 3);
}

// "[MM/DD hh:mm:ss] [ERROR] [<place>] ", as the log's lines begin.
template <size_t N>
void addHead(Text<N>& text, const Stamp& stamp, const char* place)
{
    text.add('[').number(stamp.month, 10, 2).add('/').number(stamp.day, 10, 2).add(' ');
    text.number(stamp.hour, 10, 2).add(':').number(stamp.minute, 10, 2).add(':').number(stamp.second, 10, 2);
    text.add("] [ERROR] [").add(place).add("] ");
}

// The last lines (end_lines.cpp): the log's descriptor, the open log file's,
// else a new file of the log folder (own: the caller closes it).
int openLog(const Stamp& stamp, bool& own);

// The store of the ready text (ready_text.cpp), as the road takes it: from
// now on nothing more is kept; the text held is written as an exception
// backup stamped with the road's time (after waiting for one being made),
// and its file of the run goes. Whether a backup holds it; its path into
// path; the backups' folder's path that could not take it into missed (empty
// when it did: the backup is then in the second place, or nowhere), with errno in error.
bool keepForRoad(const Stamp& stamp, Path& path, Path& missed, int& error);
// Whether the text held is older than the last edit (a newer one being made
// or not made).
bool readyBehind();

} // namespace Platform::Os::EndText
