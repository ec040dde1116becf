/*
 * Builds the list of installed fonts from Qt's font database and answers questions about them:
 * family names, closest match, glyph indices, metrics, outlines and stroked borders. Metrics,
 * names and vertical forms are parsed here from the raw font tables, while outlines and character
 * lookup come from QRawFont. Fonts and faces are light handles on a shared FontData, which parses
 * its tables once and caches boxes, paths and strokes under one mutex. Raw fonts are kept apart by
 * thread. Parsing takes that mutex too, so tables() has to run before a caller locks it.
 */
#include "platform/draw/private_qt.h"

#include "platform/draw/font_tables.h"
#include "platform/os/file.h"

#include <QFontDatabase>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwctype>

namespace Platform::Draw {

namespace {

// Big-endian reads that give 0 past the end of the table.
struct Be : TableReader {
    // Points into the byte array without holding a reference to it, so the array must outlive the
    // reader.
    explicit Be(const QByteArray& b) : TableReader{reinterpret_cast<const uint8_t*>(b.constData()), static_cast<size_t>(b.size())} {}
};

std::wstring lower(std::wstring s)
{
    // Works one wchar_t at a time and follows the C library's current locale. Both sides of a
    // comparison must go through it.
    for (auto& c : s)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return s;
}

std::wstring toWide(const QString& s)
{
    return s.toStdWString();
}

// Language identifiers (of name-table platform 3) that fonts commonly carry.
std::wstring localeOfLanguageId(uint16_t id)
{
    static const struct {
        uint16_t id;
        const wchar_t* tag;
    } table[] = {
        {0x0409, L"en-us"}, {0x0809, L"en-gb"}, {0x0411, L"ja-jp"}, {0x0412, L"ko-kr"}, {0x0804, L"zh-cn"},
        {0x0404, L"zh-tw"}, {0x0c04, L"zh-hk"}, {0x1004, L"zh-sg"}, {0x1404, L"zh-mo"}, {0x0407, L"de-de"},
        {0x040c, L"fr-fr"}, {0x0410, L"it-it"}, {0x0c0a, L"es-es"}, {0x040a, L"es-es"}, {0x0419, L"ru-ru"},
        {0x0416, L"pt-br"}, {0x0816, L"pt-pt"}, {0x0413, L"nl-nl"}, {0x041d, L"sv-se"}, {0x0406, L"da-dk"},
        {0x0414, L"nb-no"}, {0x040b, L"fi-fi"}, {0x0415, L"pl-pl"}, {0x0405, L"cs-cz"}, {0x040e, L"hu-hu"},
        {0x041f, L"tr-tr"}, {0x0408, L"el-gr"}, {0x040d, L"he-il"}, {0x0401, L"ar-sa"}, {0x041e, L"th-th"},
        {0x042a, L"vi-vn"}, {0x0421, L"id-id"}, {0x0422, L"uk-ua"}, {0x0402, L"bg-bg"}, {0x041a, L"hr-hr"},
    };
    // Two ids may share a tag, as 0x0c0a and 0x040a do for es-es; readNames then keeps the name
    // that comes first in the font.
    for (const auto& e : table)
        if (e.id == id)
            return e.tag;
    // An id outside the table still gets a distinct tag, so its name is kept: 0x0c0c becomes
    // "x-lcid-0c0c".
    std::wstring tag = L"x-lcid-";
    for (int shift = 12; shift >= 0; shift -= 4) // four hexadecimal digits, as "%04x"
        tag.push_back(L"0123456789abcdef"[(id >> shift) & 0xF]);
    return tag;
}

// Names of one name id from the name table: platform 3 entries by language, or
// the platform 1 English entry when the font has no platform 3 one.
std::vector<LocalizedName> readNames(const QByteArray& table, uint16_t nameId)
{
    std::vector<LocalizedName> out;
    Be be{table};
    const int count = be.u16(2), storage = be.u16(4);
    std::wstring macName;
    for (int i = 0; i < count; ++i) {
        // The header takes 6 bytes and each record 12, so record 2 starts at byte 30.
        const int r = 6 + i * 12;
        const uint16_t platform = be.u16(r), encoding = be.u16(r + 2), language = be.u16(r + 4), id = be.u16(r + 6);
        const int length = be.u16(r + 8), offset = storage + be.u16(r + 10);
        // Records past the end of a truncated table read as zeros, and their name id 0 matches
        // none of the ids asked for in this file (1, 16 and 21). The second test keeps the text
        // inside the table.
        if (id != nameId || offset + length > table.size())
            continue;
        if (platform == 3 && (encoding == 1 || encoding == 10 || encoding == 0)) {
            std::wstring name;
            // The text is big-endian UTF-16. The bound k + 1 drops an odd last byte.
            for (int k = 0; k + 1 < length; k += 2) {
                uint32_t u = be.u16(offset + k);
                if (u >= 0xD800 && u < 0xDC00 && k + 3 < length) {
                    uint32_t lo = be.u16(offset + k + 2);
                    if (lo >= 0xDC00 && lo < 0xE000) {
                        // Joins a surrogate pair into one character: D83D DE00 gives 0x10000 +
                        // 0xF400 + 0x200 = 0x1F600. The extra step of k skips the low half; an
                        // unpaired surrogate is stored as it is.
                        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                        k += 2;
                    }
                }
                name.push_back(static_cast<wchar_t>(u));
            }
            std::wstring locale = localeOfLanguageId(language);
            // The first name of a locale wins, so the result holds at most one entry per locale
            // tag.
            bool seen = std::any_of(out.begin(), out.end(), [&](const LocalizedName& n) { return n.locale == locale; });
            if (!seen && !name.empty())
                out.push_back({locale, name});
        } else if (platform == 1 && encoding == 0 && language == 0 && macName.empty()) {
            for (int k = 0; k < length; ++k)
                macName.push_back(static_cast<wchar_t>(be.u8(offset + k)));
        }
    }
    if (out.empty() && !macName.empty())
        out.push_back({L"en-us", macName});
    return out;
}

} // namespace

// ---- locale names

int findLocaleName(const std::vector<LocalizedName>& names, const std::wstring& locale)
{
    // Returns an index into names, or -1. An empty locale must stop here, or its empty language
    // part would be compared with the entries.
    if (locale.empty())
        return -1;
    const std::wstring want = lower(locale);
    for (size_t i = 0; i < names.size(); ++i)
        if (lower(names[i].locale) == want)
            return static_cast<int>(i);
    // Without an exact match the first entry of the same language will do: "en-au" finds "en-us",
    // and a plain "ja" finds "ja-jp", since a tag without a hyphen is taken whole.
    const std::wstring language = want.substr(0, want.find(L'-'));
    for (size_t i = 0; i < names.size(); ++i) {
        std::wstring l = lower(names[i].locale);
        if (l.substr(0, l.find(L'-')) == language)
            return static_cast<int>(i);
    }
    return -1;
}

// Gives the locale in the form of the name tags, lower case with a hyphen, so that it can be
// passed to findLocaleName.
std::wstring userLocaleName()
{
    const char* value = nullptr;
    // This is the order in which POSIX ranks the variables for messages. One that is set but empty
    // counts as unset, and the next is tried.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            value = v;
            break;
        }
    }
    if (!value)
        return L"en-us";
    std::string s(value);
    // Cuts off the encoding and the modifier: "ja_JP.UTF-8" becomes "ja_JP" and then "ja-jp"
    // below. It comes before the test for "C" so that "C.UTF-8" is recognised as well.
    s = s.substr(0, s.find_first_of(".@"));
    if (s == "C" || s == "POSIX" || s.empty())
        return L"en-us";
    std::wstring out;
    for (char c : s)
        out.push_back(c == '_' ? L'-' : static_cast<wchar_t>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

// ---- font data

namespace {

// Ids are handed out once and not reused, so an entry left in a thread's map by a released face
// cannot be mistaken for a newer face, as could happen with addresses as keys.
std::atomic<uint64_t> nextFaceId{1};

// The raw fonts a thread made of faces that another thread made, by face;
// released when the thread ends, before the toolkit's data of the thread.
FontData::RawFonts& threadRawFonts(uint64_t face)
{
    thread_local std::unordered_map<uint64_t, FontData::RawFonts> fonts;
    auto it = fonts.find(face);
    if (it != fonts.end())
        return it->second;
    // Clearing destroys the raw fonts of all faces on this thread. A reference obtained earlier
    // for another face must therefore not be kept across a call that may add a face.
    if (fonts.size() >= 256)
        fonts.clear(); // faces of fonts since released; made again when used
    return fonts[face];
}

} // namespace

// The constructing thread is recorded as the maker and uses the given design font directly; the
// sized font starts out invalid and is made on first use.
FontData::FontData(const QFont& f, const QRawFont& designFont)
    : font(f), makers_{designFont, QRawFont(), 0}, maker_(std::this_thread::get_id()), id_(nextFaceId.fetch_add(1))
{
}

// A QRawFont may be used only on the thread that created it. The maker uses the member fonts and
// other threads use copies of their own, so these need no lock.
FontData::RawFonts& FontData::own()
{
    return std::this_thread::get_id() == maker_ ? makers_ : threadRawFonts(id_);
}

// On a thread other than the maker the first call finds an invalid entry and builds the font again
// from the same QFont, which gives it the same pixel size as the maker's.
QRawFont& FontData::designFont()
{
    RawFonts& fonts = own();
    if (!fonts.design.isValid())
        fonts.design = QRawFont::fromFont(font);
    return fonts.design;
}

// An absent table comes back as an empty array, which the readers turn into zeros; callers test
// the size where zero would be a wrong answer.
QByteArray FontData::table(const char* tag)
{
    return designFont().fontTable(tag);
}

// Parses on the first call, while other threads wait for it to finish. Afterwards the result is
// not changed, so the returned reference can be read without the lock.
const FontData::Tables& FontData::tables()
{
    std::call_once(parsed_, [this] {
        // The lock is taken inside call_once. A thread that held the mutex while entering here
        // could wait for the parsing thread while that thread waits for the mutex.
        std::lock_guard lock(mutex);
        Tables& t = tables_;
        const QByteArray head = table("head"), hhea = table("hhea"), os2 = table("OS/2"), post = table("post");
        Be h{head}, hh{hhea}, o{os2}, p{post};
        FontMetrics& m = t.metrics;
        // The units per em sit at bytes 18 and 19 of the head table, hence the size of 20; a
        // shorter table falls back to what Qt reports.
        m.designUnitsPerEm = head.size() >= 20 ? h.u16(18) : static_cast<uint16_t>(designFont().unitsPerEm());
        // Bit 7 of the selection flags says that the typographic metrics are to be used for line
        // spacing. The 78 bytes reach to the end of the Windows descent at 76, read in the next
        // branch.
        const bool useTypo = os2.size() >= 78 && (o.u16(62) & 0x80);
        if (useTypo) {
            m.ascent = static_cast<uint16_t>(std::max<int>(0, o.s16(68)));
            // The table stores the descent as a negative number below the baseline and FontMetrics
            // as a positive one: -200 becomes 200. A positive stored value is clamped to 0.
            m.descent = static_cast<uint16_t>(std::max<int>(0, -o.s16(70)));
            m.lineGap = o.s16(72);
        } else if (os2.size() >= 78) {
            m.ascent = o.u16(74);
            m.descent = o.u16(76);
            // The line gap is what the hhea line height has over the Windows ascent and descent.
            // With hhea 1000, -300 and 100 the height is 1400; with Windows 1100 and 250 the gap
            // is 50. It is 0 when the Windows height is larger.
            const int hheaHeight = hh.s16(4) - hh.s16(6) + hh.s16(8);
            m.lineGap = static_cast<int16_t>(std::max(0, hheaHeight - m.ascent - m.descent));
        } else {
            m.ascent = static_cast<uint16_t>(std::max<int>(0, hh.s16(4)));
            m.descent = static_cast<uint16_t>(std::max<int>(0, -hh.s16(6)));
            m.lineGap = hh.s16(8);
        }
        // Older versions of the table end before these two fields, so they are read only when the
        // table reaches byte 90.
        if (os2.size() >= 90) {
            m.xHeight = o.u16(86);
            m.capHeight = o.u16(88);
        }
        m.underlinePosition = p.s16(8);
        m.underlineThickness = p.u16(10);
        t.numberOfHMetrics = hh.u16(34);
        t.hmtx = table("hmtx");
        const QByteArray vhea = table("vhea");
        t.vmtx = table("vmtx");
        // A count of 0 makes getDesignGlyphMetrics work out vertical metrics from the ascent and
        // descent.
        t.numberOfVMetrics = vhea.size() >= 36 ? Be{vhea}.u16(34) : 0;
        const QByteArray vorg = table("VORG");
        if (vorg.size() >= 8) {
            Be v{vorg};
            t.hasVorg = true;
            t.vorgDefault = v.s16(4);
            const int n = v.u16(6);
            // Entries of four bytes follow an 8-byte header: glyph, then vertical origin. Glyphs
            // not listed use vorgDefault.
            for (int i = 0; i < n; ++i)
                t.vorg.emplace(v.u16(8 + i * 4), v.s16(10 + i * 4));
        }
        const QByteArray gsub = table("GSUB");
        t.vertical = readVerticalSubstitutions(Be{gsub});
        t.colorBitmaps = !table("CBDT").isEmpty() || !table("sbix").isEmpty();
        if (os2.size() >= 8) {
            // The clamps keep weights and stretches in the range the rank functions below count on
            // for their offsets.
            t.weight = std::clamp<int>(o.u16(4), 1, 999);
            t.stretch = std::clamp<int>(o.u16(6), 1, 9);
            const uint16_t selection = o.u16(62);
            // The oblique bit is tested first because a font may set both it and the italic bit.
            t.style = (selection & 0x200) ? FontStyle::Oblique : (selection & 1) ? FontStyle::Italic : FontStyle::Normal;
        } else {
            t.weight = font.weight();
            t.style = font.italic() ? FontStyle::Italic : FontStyle::Normal;
        }
        const QByteArray name = table("name");
        // Name id 1 is the family limited to the four basic styles; id 16 is the wider family, and
        // fonts leave it out when the two are the same.
        t.win32Names = readNames(name, 1);
        t.familyNames = readNames(name, 16);
        if (t.familyNames.empty())
            t.familyNames = t.win32Names;
        if (t.win32Names.empty())
            t.win32Names.push_back({L"en-us", toWide(font.family())});
        // Needed again because the first copy may have been empty too. With no usable name table,
        // win32Names is filled from Qt just above and this line passes it on, so neither list ends
        // up empty.
        if (t.familyNames.empty())
            t.familyNames = t.win32Names;
    });
    return tables_;
}

// The box is in design units with y pointing up, and is cached by glyph.
FontData::Box FontData::glyphBox(uint16_t glyph)
{
    // Comes before the lock because parsing takes the same mutex; the units per em used below are
    // then ready.
    tables();
    std::lock_guard lock(mutex);
    auto it = boxes_.find(glyph);
    if (it != boxes_.end())
        return it->second;
    QRectF r = designPath(glyph).boundingRect();
    // The design font's pixel size stands for the design units per em.
    const double designPixels = designFont().pixelSize();
    const double toDesign = designPixels > 0 ? tables_.metrics.designUnitsPerEm / designPixels : 1.0;
    Box box;
    // Qt's y axis points down, so top and bottom change places and sign: a path from -700 to 10
    // gives yMin -10 and yMax 700 at scale 1. A glyph without ink, such as a space, keeps the
    // default box.
    if (!r.isEmpty())
        box = {static_cast<float>(r.left() * toDesign), static_cast<float>(-r.bottom() * toDesign),
               static_cast<float>(r.right() * toDesign), static_cast<float>(-r.top() * toDesign)};
    if (boxes_.size() < 65536)
        boxes_.emplace(glyph, box);
    return box;
}

// The caller must hold the mutex, as glyphBox and getGlyphOutline do. The reference lasts until a
// later call clears the cache, so copy the path before unlocking.
const QPainterPath& FontData::designPath(uint16_t glyph)
{
    auto it = paths_.find(glyph);
    if (it != paths_.end())
        return it->second;
    if (paths_.size() >= 8192)
        paths_.clear(); // a bounded cache: texts use far fewer distinct glyphs per font
    return paths_.emplace(glyph, designFont().pathForGlyph(glyph)).first->second;
}

// Keeps one sized font per thread and face. Asking for another size replaces the font behind the
// reference returned before.
QRawFont& FontData::sized(float pixelSize)
{
    RawFonts& fonts = own();
    if (fonts.sizedPixels != pixelSize || !fonts.sized.isValid()) {
        QFont f = font;
        // QFont takes whole pixel sizes of at least 1, so the font is made at the rounded size and
        // the raw font then set to the exact one: 13.4 is made at 13 and set to 13.4.
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
        fonts.sized = QRawFont::fromFont(f);
        fonts.sized.setPixelSize(pixelSize);
        fonts.sizedPixels = pixelSize;
    }
    return fonts.sized;
}

// ---- font face

FontFace::FontFace(std::shared_ptr<FontData> data, uint32_t simulations)
    : data_(std::move(data)), simulations_(simulations)
{
}

FontFace::~FontFace() = default;

FontMetrics FontFace::getMetrics() const
{
    return data_->tables().metrics;
}

void FontFace::getGlyphIndices(const uint32_t* codePoints, int count, uint16_t* glyphs) const
{
    std::lock_guard lock(data_->mutex);
    for (int i = 0; i < count; ++i) {
        char32_t c = codePoints[i];
        // A code point above U+FFFF turns into two UTF-16 units but yields one glyph, which is
        // read from index[0].
        QString s = QString::fromUcs4(&c, 1);
        quint32 index[2] = {0, 0};
        int n = 2; // room for one glyph per UTF-16 unit
        // A failed lookup gives glyph 0, the font's missing-glyph shape, so the output has an
        // entry for each input.
        if (!data_->designFont().glyphIndexesForChars(s.constData(), static_cast<int>(s.size()), index, &n) || n < 1)
            index[0] = 0;
        glyphs[i] = static_cast<uint16_t>(index[0]);
    }
}

void FontFace::getDesignGlyphMetrics(const uint16_t* glyphs, int count, GlyphMetrics* out, bool sideways) const
{
    const FontData::Tables& t = data_->tables();
    Be hm{t.hmtx}, vm{t.vmtx};
    // Matches the bold that getGlyphOutline draws: the ink's left edge stays and its right edge
    // moves out by an em/24. With 1000 units the advance and xMax both grow by 41.
    const int boldExtra = (simulations_ & SimulationBold) ? t.metrics.designUnitsPerEm / 24 : 0;
    for (int i = 0; i < count; ++i) {
        const uint16_t g = glyphs[i];
        GlyphMetrics& m = out[i];
        const FontData::Box box = data_->glyphBox(g); // after tables(): the box needs the units per em
        // Glyphs past the last full record share its advance: with 3 records glyph 7 reads record
        // 2. The inner maximum avoids index -1 when the count is 0.
        const int hIndex = std::min<int>(g, std::max(0, t.numberOfHMetrics - 1));
        m.advanceWidth = hm.u16(hIndex * 4) + static_cast<uint32_t>(boldExtra);
        const bool empty = box.xMax <= box.xMin && box.yMax <= box.yMin;
        const float xMin = empty ? 0 : box.xMin, xMax = empty ? 0 : box.xMax + boldExtra;
        const float yMin = empty ? 0 : box.yMin, yMax = empty ? 0 : box.yMax;
        // Rounding outwards, floor on the left and ceil on the right, keeps the ink within the
        // reported bearings.
        m.leftSideBearing = static_cast<int32_t>(std::floor(xMin));
        m.rightSideBearing = static_cast<int32_t>(m.advanceWidth) - static_cast<int32_t>(std::ceil(xMax));
        // Vertical metrics: the vertical table when present, else the ascent and descent.
        if (t.numberOfVMetrics > 0) {
            const int vIndex = std::min<int>(g, t.numberOfVMetrics - 1);
            m.advanceHeight = vm.u16(vIndex * 4);
            // After the 4-byte records come bare 2-byte bearings for the remaining glyphs: with 10
            // records glyph 12 reads its bearing at byte 40 + 4 = 44.
            int tsb = g < t.numberOfVMetrics ? vm.s16(vIndex * 4 + 2)
                                             : vm.s16(t.numberOfVMetrics * 4 + (g - t.numberOfVMetrics) * 2);
            if (t.hasVorg) {
                auto it = t.vorg.find(g);
                m.verticalOriginY = it != t.vorg.end() ? it->second : t.vorgDefault;
                // The origin from VORG takes precedence and the bearing follows from it: origin
                // 880 and yMax 800 give 80. Without that table the origin is the bearing plus
                // yMax.
                tsb = m.verticalOriginY - static_cast<int32_t>(std::ceil(yMax));
            } else {
                m.verticalOriginY = tsb + static_cast<int32_t>(std::ceil(yMax));
            }
            m.topSideBearing = tsb;
        } else {
            m.advanceHeight = static_cast<uint32_t>(t.metrics.ascent + t.metrics.descent);
            m.verticalOriginY = t.metrics.ascent;
            m.topSideBearing = m.verticalOriginY - static_cast<int32_t>(std::ceil(yMax));
        }
        // What remains of the height under the ink: height 1000, top bearing 80 and ink from -50
        // to 800 leave 1000 - 80 - 850 = 70.
        m.bottomSideBearing = static_cast<int32_t>(m.advanceHeight) - m.topSideBearing -
                              static_cast<int32_t>(std::ceil(yMax) - std::floor(yMin));
        if (empty) {
            m.rightSideBearing = static_cast<int32_t>(m.advanceWidth);
            m.bottomSideBearing = static_cast<int32_t>(m.advanceHeight) - m.topSideBearing;
        }
        (void)sideways;
    }
}

bool FontFace::hasVerticalGlyphVariants() const
{
    return !data_->tables().vertical.empty();
}

// Glyphs without a vertical form pass through unchanged. Each input is read before its output is
// written, so both may be the same array.
void FontFace::getVerticalGlyphVariants(const uint16_t* glyphs, int count, uint16_t* out) const
{
    const auto& map = data_->tables().vertical;
    for (int i = 0; i < count; ++i) {
        auto it = map.find(glyphs[i]);
        out[i] = it != map.end() ? it->second : glyphs[i];
    }
}

// Appends the outline to whatever the geometry already holds, with the origin on the baseline and
// y pointing down. A closed geometry is refused.
bool FontFace::getGlyphOutline(uint16_t glyph, float emSize, PathGeometry& geometry) const
{
    if (geometry.isClosed())
        return false;
    const FontData::Tables& t = data_->tables();
    QPainterPath path;
    {
        std::lock_guard lock(data_->mutex);
        // Copied under the lock, since another thread may clear the path cache as soon as it is
        // released.
        path = data_->designPath(glyph);
    }
    (void)t;
    const double designPixels = data_->designFont().pixelSize();
    // Cached paths are at the design font's pixel size: for size 20 and a design size of 1000 the
    // scale is 0.02.
    const double scale = designPixels > 0 ? emSize / designPixels : 1.0;
    QTransform transform = QTransform::fromScale(scale, scale);
    // Shears by a third of the height. Points above the baseline have negative y, so one at -30
    // moves about 10 to the right while the baseline stays in place.
    if (simulations_ & SimulationOblique)
        transform = transform * QTransform(1, 0, -0.3333, 1, 0, 0);
    path = transform.map(path);
    if (simulations_ & SimulationBold) {
        QPainterPathStroker stroker;
        stroker.setWidth(emSize / 24.0);
        stroker.setJoinStyle(Qt::RoundJoin);
        // The stroke adds an em/48 on each side. The shift by the same amount puts the left edge
        // back, so the whole gain appears on the right, as the advance in getDesignGlyphMetrics
        // expects.
        path = path.united(stroker.createStroke(path)).translated(emSize / 48.0, 0);
    }
    path.setFillRule(Qt::WindingFill);
    geometry.impl().path.addPath(path);
    geometry.impl().path.setFillRule(Qt::WindingFill);
    return true;
}

bool FontFace::getGlyphStrokeArea(uint16_t glyph, float emSize, float width, const StrokeStyle* style,
                                  PathGeometry& geometry) const
{
    if (geometry.isClosed())
        return false;
    // The colour has no effect: the pen serves only to describe the shape of the stroke.
    SolidColorBrush any({0, 0, 0, 1});
    const QPen pen = makePen(any, width, style);
    // Holds what shapes an undashed stroke. The dash pattern is not part of it, so dashed strokes
    // must stay out of this cache; a new pen property that alters the shape has to be added here.
    FontData::StrokeKey key{glyph, simulations_, emSize, width, static_cast<int>(pen.capStyle()),
                            static_cast<int>(pen.joinStyle()), static_cast<float>(pen.miterLimit())};
    if (style && !style->dashes().empty()) {
        // Dashed borders are rare: stroke them each time.
        PathGeometry outline;
        outline.open();
        getGlyphOutline(glyph, emSize, outline);
        QPainterPathStroker stroker(pen);
        geometry.impl().path.addPath(stroker.createStroke(outline.impl().path));
        geometry.impl().path.setFillRule(Qt::WindingFill);
        return true;
    }
    {
        // The lock covers just the lookup. It has to be released before getGlyphOutline, which
        // locks the same mutex, and the slow stroking then runs without holding up other threads.
        std::lock_guard lock(data_->mutex);
        auto it = data_->strokes.find(key);
        if (it != data_->strokes.end()) {
            geometry.impl().path.addPath(it->second);
            geometry.impl().path.setFillRule(Qt::WindingFill);
            return true;
        }
    }
    PathGeometry outline;
    outline.open();
    getGlyphOutline(glyph, emSize, outline);
    QPainterPathStroker stroker(pen);
    QPainterPath area = stroker.createStroke(outline.impl().path);
    {
        std::lock_guard lock(data_->mutex);
        if (data_->strokes.size() >= 4096)
            data_->strokes.clear();
        // Two threads may stroke the same glyph at once. The first entry stays, and each thread
        // goes on with its own equal area.
        data_->strokes.emplace(key, area);
    }
    geometry.impl().path.addPath(area);
    geometry.impl().path.setFillRule(Qt::WindingFill);
    return true;
}

bool FontFace::isColorGlyph(uint16_t glyph) const
{
    // Decided for the font as a whole: with colour bitmap tables present, all glyphs but the
    // missing-glyph shape count as coloured.
    return glyph != 0 && data_->tables().colorBitmaps;
}

// ---- fonts and families

Font::Font(std::shared_ptr<FontData> data, int weight, FontStyle style, int stretch, uint32_t simulations)
    : data_(std::move(data)), weight_(weight), style_(style), stretch_(stretch), simulations_(simulations)
{
}

Font::~Font() = default;

const std::vector<LocalizedName>& Font::getWin32FamilyNames() const
{
    return data_->tables().win32Names;
}

std::shared_ptr<FontFamily> Font::getFontFamily() const
{
    // The family owns its fonts and they refer back weakly, which avoids an ownership cycle. The
    // result is null once the family is gone.
    return family_.lock();
}

std::shared_ptr<FontFace> Font::createFontFace() const
{
    // A face is taken to draw with it: what is drawn is read from its file.
    Platform::Os::ReadLog::told(data_->file);
    return std::make_shared<FontFace>(data_, simulations_);
}

namespace {
int styleRank(FontStyle want, FontStyle have)
{
    // The row is picked by the numeric value of the wanted style, so the rows must keep the order
    // of the FontStyle enumeration. A smaller column is a closer style.
    static const FontStyle order[3][3] = {
        {FontStyle::Normal, FontStyle::Oblique, FontStyle::Italic},
        {FontStyle::Oblique, FontStyle::Italic, FontStyle::Normal},
        {FontStyle::Italic, FontStyle::Oblique, FontStyle::Normal},
    };
    for (int i = 0; i < 3; ++i)
        if (order[static_cast<int>(want)][i] == have)
            return i;
    return 3;
}

// Lower is closer: the usual font-matching order of weights.
int weightRank(int want, int have)
{
    if (have == want)
        return 0;
    // The 1000 puts the whole wrong side behind the preferred one, as weights differ by less than
    // that: for 700, 900 ranks 200 and 600 ranks 1100.
    auto lighterFirst = [&] { return have < want ? want - have : 1000 + have - want; };
    auto heavierFirst = [&] { return have > want ? have - want : 1000 + want - have; };
    // Around regular, heavier weights up to 500 come first, then lighter ones, then the rest: for
    // 400, 500 ranks 100, 300 ranks 600 and 600 ranks 1700.
    if (want >= 400 && want <= 500) {
        if (have > want && have <= 500)
            return have - want;
        if (have < want)
            return 500 + want - have;
        return 1500 + have - want;
    }
    return want < 400 ? lighterFirst() : heavierFirst();
}

int stretchRank(int want, int have)
{
    if (have == want)
        return 0;
    // Normal and narrower requests prefer narrower fonts, wider requests wider ones. The 10
    // exceeds the largest difference of 8: for 5, 4 ranks 1 and 6 ranks 11.
    if (want <= 5)
        return have < want ? want - have : 10 + have - want;
    return have > want ? have - want : 10 + want - have;
}

// How far a font is from the one asked for: stretch first, then style, then weight.
long matchRank(const Font& f, int weight, int stretch, FontStyle style)
{
    // The factors keep the three ranks from overlapping: weight stays below 10000000, and style,
    // at most 3, adds no more than 30000000, below one step of stretch.
    return static_cast<long>(stretchRank(stretch, f.getStretch())) * 100000000L +
           static_cast<long>(styleRank(style, f.getStyle())) * 10000000L + weightRank(weight, f.getWeight());
}
} // namespace

std::shared_ptr<Font> FontFamily::getFirstMatchingFont(int weight, int stretch, FontStyle style) const
{
    if (fonts_.empty())
        return nullptr;
    const Font* best = nullptr;
    long bestRank = 0;
    for (const auto& f : fonts_) {
        const long rank = matchRank(*f, weight, stretch, style);
        // The strict comparison keeps the earlier font on a tie, so the order set up by
        // FontCollection decides.
        if (!best || rank < bestRank) {
            best = f.get();
            bestRank = rank;
        }
    }
    uint32_t simulations = SimulationNone;
    // Bold is imitated only across a real gap: a request for 700 that finds 400 is thickened, one
    // that finds 600 is left alone.
    if (weight >= 600 && best->getWeight() <= 500)
        simulations |= SimulationBold;
    if (style != FontStyle::Normal && best->getStyle() == FontStyle::Normal)
        simulations |= SimulationOblique;
    // The new font shares the data and caches of the match. It reports the requested style when
    // the slant is simulated, but keeps the real weight even when bold is.
    auto result = std::make_shared<Font>(best->data_, best->weight_, simulations & SimulationOblique ? style : best->style_,
                                         best->stretch_, simulations);
    // Without this copy getFontFamily would return null for the result.
    result->family_ = best->family_;
    return result;
}

// ---- the system collection

namespace {
// Whether a loaded font carries a family name (in any language) as listed by the toolkit.
bool namesFamily(const QRawFont& font, const QString& family)
{
    // The quick test comes first; reading the name table is needed when Qt lists the font under a
    // name in another language.
    if (font.familyName().compare(family, Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray table = font.fontTable("name");
    const std::wstring wanted = lower(toWide(family));
    for (uint16_t id : {1, 16, 21})
        for (const auto& n : readNames(table, id))
            if (lower(n.name) == wanted)
                return true;
    return false;
}
} // namespace

namespace {
// The files the font configuration holds faces in, listed once: a face is
// found by its family as the toolkit lists it ("Family", or "Family [foundry]"
// where foundries share a name) and its style's name, compared as the
// configuration compares them (a family without case or blanks, a style
// without case), the first in the configuration's order; empty when none.
class FaceFiles {
public:
    FaceFiles()
    {
        // A pattern without properties matches all fonts, so the list covers the whole current
        // configuration.
        FcPattern* all = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FOUNDRY, FC_FILE, nullptr);
        if (FcFontSet* set = all && objects ? FcFontList(nullptr, all, objects) : nullptr) {
            for (int f = 0; f < set->nfont; ++f) {
                Face face;
                FcChar8* text = nullptr;
                // The strings belong to the font set and are copied here, before the set is
                // destroyed. A font may carry several families and styles, so all are collected.
                for (int n = 0; FcPatternGetString(set->fonts[f], FC_FAMILY, n, &text) == FcResultMatch; ++n)
                    face.families.emplace_back(reinterpret_cast<const char*>(text));
                for (int n = 0; FcPatternGetString(set->fonts[f], FC_STYLE, n, &text) == FcResultMatch; ++n)
                    face.styles.emplace_back(reinterpret_cast<const char*>(text));
                if (FcPatternGetString(set->fonts[f], FC_FOUNDRY, 0, &text) == FcResultMatch)
                    face.foundry = reinterpret_cast<const char*>(text);
                if (FcPatternGetString(set->fonts[f], FC_FILE, 0, &text) == FcResultMatch)
                    face.file = reinterpret_cast<const char*>(text);
                faces_.push_back(std::move(face));
            }
            FcFontSetDestroy(set);
        }
        if (objects)
            FcObjectSetDestroy(objects);
        if (all)
            FcPatternDestroy(all);
    }

    std::string find(const QString& family, const QString& style) const
    {
        QString name = family;
        QString foundry;
        const qsizetype open = family.lastIndexOf(QStringLiteral(" ["));
        // Splits "Gothic [abc]" at position 6 into "Gothic" and "abc", whose length is 12 - 6 - 3.
        // A name with nothing before the bracket is left whole.
        if (open > 0 && family.endsWith(QChar(u']'))) {
            name = family.left(open);
            foundry = family.mid(open + 2, family.size() - open - 3);
        }
        const QByteArray nameUtf8 = name.toUtf8(), styleUtf8 = style.toUtf8(), foundryUtf8 = foundry.toUtf8();
        const auto text = [](const std::string& s) { return reinterpret_cast<const FcChar8*>(s.c_str()); };
        const auto given = [](const QByteArray& s) { return reinterpret_cast<const FcChar8*>(s.constData()); };
        for (const Face& face : faces_) {
            if (face.file.empty())
                continue;
            // The foundry counts only when the listed name carried one.
            if (!foundry.isEmpty() && FcStrCmpIgnoreCase(text(face.foundry), given(foundryUtf8)) != 0)
                continue;
            const bool family = std::any_of(face.families.begin(), face.families.end(), [&](const std::string& f) {
                return sameFamily(f, nameUtf8);
            });
            const bool styled = std::any_of(face.styles.begin(), face.styles.end(), [&](const std::string& s) {
                return FcStrCmpIgnoreCase(text(s), given(styleUtf8)) == 0;
            });
            if (family && styled)
                return face.file;
        }
        return {};
    }

private:
    // A family as the configuration compares one: without blanks or case.
    static bool sameFamily(const std::string& a, const QByteArray& b)
    {
        size_t i = 0;
        qsizetype j = 0;
        for (;;) {
            while (i < a.size() && a[i] == ' ')
                ++i;
            while (j < b.size() && b[j] == ' ')
                ++j;
            // Blanks were skipped on both sides first, so trailing ones do not matter and the
            // names are equal only if both end here: "Sans Mono" equals "sansmono".
            if (i == a.size() || j == b.size())
                return i == a.size() && j == b.size();
            if (std::tolower(static_cast<unsigned char>(a[i++])) != std::tolower(static_cast<unsigned char>(b[j++])))
                return false;
        }
    }

    struct Face {
        std::vector<std::string> families, styles;
        std::string foundry, file;
    };
    std::vector<Face> faces_;
};
} // namespace

// Loads each style of each public family and parses its tables at once, so construction is slow
// and is meant to happen once, through system().
FontCollection::FontCollection()
{
    const QStringList families = QFontDatabase::families();
    const FaceFiles files;
    for (const QString& family : families) {
        if (QFontDatabase::isPrivateFamily(family))
            continue;
        auto fam = std::make_shared<FontFamily>();
        const QStringList styles = QFontDatabase::styles(family);
        for (const QString& style : styles) {
            QFont f = QFontDatabase::font(family, style, 12);
            f.setStyleName(style);
            // Unhinted outlines scale cleanly to any size, and without merging Qt does not fill in
            // missing characters from other fonts, whose glyph indices would mean nothing here.
            f.setHintingPreference(QFont::PreferNoHinting);
            f.setStyleStrategy(QFont::NoFontMerging);
            QRawFont probe = QRawFont::fromFont(f);
            if (!probe.isValid() || !namesFamily(probe, family))
                continue; // the toolkit substituted another font
            // At a pixel size equal to the units per em one pixel is one design unit, so paths
            // need no rescaling to design units. The minimum of 16 covers a missing or tiny value;
            // glyphBox corrects for the difference.
            f.setPixelSize(std::max(16, static_cast<int>(probe.unitsPerEm())));
            QRawFont design = QRawFont::fromFont(f);
            if (!design.isValid())
                continue;
            auto data = std::make_shared<FontData>(f, design);
            data->file = files.find(family, style);
            const auto& t = data->tables();
            auto font = std::make_shared<Font>(data, t.weight, t.style, t.stretch, SimulationNone);
            font->family_ = fam;
            fam->fonts_.push_back(font);
        }
        if (fam->fonts_.empty())
            continue;
        // The regular member first, then by distance from it: the toolkit lists
        // styles in no such order (often bold first), and the first member of a
        // name is the one the font registry keeps.
        std::stable_sort(fam->fonts_.begin(), fam->fonts_.end(), [](const auto& a, const auto& b) {
            return matchRank(*a, 400, 5, FontStyle::Normal) < matchRank(*b, 400, 5, FontStyle::Normal);
        });
        // Taken after the sort, so the family carries the names of its most regular member.
        fam->names_ = fam->fonts_.front()->data_->tables().familyNames;
        bool hasQtName = false;
        for (const auto& n : fam->names_)
            hasQtName = hasQtName || n.name == toWide(family);
        if (!hasQtName)
            fam->names_.push_back({L"x-system", toWide(family)}); // the name the toolkit lists it under
        families_.push_back(fam);
    }
}

// The first call builds the collection, and its thread becomes the maker of all the design fonts.
// Qt's application object must exist by then.
const FontCollection& FontCollection::system()
{
    // Never destroyed: the raw fonts must not outlive the toolkit's application object.
    static const FontCollection* collection = new FontCollection();
    return *collection;
}

// Searches the names in all languages without regard to case; the first family that has the name
// wins, and -1 means none.
int FontCollection::findFamilyName(const std::wstring& name) const
{
    const std::wstring want = lower(name);
    for (size_t i = 0; i < families_.size(); ++i)
        for (const auto& n : families_[i]->getFamilyNames())
            if (lower(n.name) == want)
                return static_cast<int>(i);
    return -1;
}

// Asks fontconfig which family it would use in place of the name. The answer is the closest font,
// which may have little in common with the name; it is empty when nothing could be matched.
std::wstring substituteFamilyName(const std::wstring& name)
{
    std::wstring result;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return result;
    std::string utf8 = QString::fromStdWString(name).toStdString();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
    FcLangSet* langs = FcLangSetCreate();
    // Asking for Japanese steers the choice towards fonts that cover it.
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddLangSet(pattern, FC_LANG, langs);
    // Both substitutions must come before the match: the first applies the configuration's rules
    // and aliases, the second fills in properties still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult status = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &status);
    if (match) {
        FcChar8* family = nullptr;
        // The string belongs to the matched pattern, so it is converted before that pattern is
        // destroyed.
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
            result = QString::fromUtf8(reinterpret_cast<const char*>(family)).toStdWString();
        FcPatternDestroy(match);
    }
    FcLangSetDestroy(langs);
    FcPatternDestroy(pattern);
    return result;
}

} // namespace Platform::Draw
