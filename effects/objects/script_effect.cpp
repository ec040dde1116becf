/*
 * Turns the header lines of a script into effect items and gives access to their values.
 * setScriptSection stores the section in the common resource and makeScriptParams parses it,
 * building the items on that instance; shareResource then points another instance at the same
 * resource and makes like items without parsing again. initializeDefault restores values from
 * clones taken at parse time. Tracks, value lists and anchor drags reach their items by key
 * through findParameter. The declared list holds plain pointers to the parsing instance's items,
 * so that instance empties it when it is destroyed.
 */
#include "effects/objects/script_effect.h"

#include "core/failure.h"
#include "core/log.h"
#include "core/narrow_text.h"
#include "core/static_tables.h"
#include "core/text.h"
#include "effect/anchor_list.h"
#include "effect/effect_item_color.h"
#include "effect/effect_item_file.h"
#include "effect/effect_item_number.h"
#include "effect/effect_item_select.h"
#include "effect/effect_item_simple.h"
#include "effect/script_stops.h"
#include "project/model/object.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace Effect {

namespace {
constexpr const char* HeaderPlace = "Effect::ScriptEffect::makeScriptParams";
const wchar_t* const ScriptFileFilter = Tables::allFileFilter.data();

// The cast matters where char is signed: the bytes of UTF-8 text from 0x80 up would be negative
// there, count as control characters and cut a Japanese label short.
bool isControl(char c)
{
    return static_cast<unsigned char>(c) < 0x20;
}

// Only spaces are removed. Tabs and line ends are control characters, at which takeUntil has
// already stopped.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// The text up to the first of the stop characters or a control character;
// rest is left after that character (empty at a control character or the end),
// and *stop tells which it was (0 for a control character or the end).
std::string_view takeUntil(std::string_view& rest, std::string_view stops, char* stop = nullptr)
{
    size_t end = 0;
    while (end < rest.size() && stops.find(rest[end]) == std::string_view::npos && !isControl(rest[end]))
        ++end;
    const std::string_view piece = rest.substr(0, end);
    // A control character ends the whole line, not just the field: "a,b" gives "a" and leaves "b",
    // while "a", a tab and "b,c" give "a" and leave nothing, so later fields come out empty.
    const bool stopped = end < rest.size() && !isControl(rest[end]);
    if (stop)
        *stop = stopped ? rest[end] : 0;
    rest = stopped ? rest.substr(end + 1) : std::string_view();
    return piece;
}

// A field: up to "," or a control character, trimmed.
std::string_view takeField(std::string_view& rest)
{
    return trim(takeUntil(rest, ","));
}

// Everything after the first ":" of a header line, or after its first control
// character when it has no ":"; not trimmed.
std::string_view restOfLine(std::string_view line)
{
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos)
        return line.substr(colon + 1);
    for (size_t i = 0; i < line.size(); ++i) {
        if (isControl(line[i]))
            return line.substr(i + 1);
    }
    return {};
}

// The fields after the first ":" (none without one).
std::string_view fieldsOf(std::string_view line)
{
    const size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
}

int readInt(std::string_view field, int base = 10)
{
    return ScriptFileParser::readHeaderInt(field, HeaderPlace, base);
}

double readDouble(std::string_view field)
{
    return ScriptFileParser::readHeaderNumber(field, HeaderPlace);
}

// The size test keeps a lone quote from counting as both the opening and the closing one.
std::string_view unquote(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

// The parameter name of a declaration line: "@local " + the name after an
// "@"; else the keyword's own text ("track0") for tracks and checks, and
// "@local " + it for the other kinds.
std::string declaredName(std::string_view line, std::string_view keyword)
{
    // Examples: "--track0:Size" gives "track0", "--track@size:Size" gives "@local size", and
    // "--color:Fill" gives "@local color". The caller must have matched the keyword already, since
    // the line is cut at its length.
    std::string_view rest = line.substr(keyword.size());
    if (!rest.empty() && rest.front() == '@') {
        rest.remove_prefix(1);
        return "@local " + std::string(trim(takeUntil(rest, ":")));
    }
    std::string_view own = line.substr(2);
    own = own.substr(0, std::min(own.find(':'), own.size()));
    for (size_t i = 0; i < own.size(); ++i) {
        if (isControl(own[i])) {
            own = own.substr(0, i);
            break;
        }
    }
    if (keyword == "--track" || keyword == "--check")
        return std::string(own);
    return "@local " + std::string(own);
}

// The kind tag and the C++ class of an item have to agree. A mismatch throws, so callers need no
// null check.
template <class T>
const T& itemAs(const EffectItem& item)
{
    if (auto* p = dynamic_cast<const T*>(&item))
        return *p;
    throw System::makeException("Effect::EffectItem::to", "invalid effect item type.", nullptr);
}

// A new item in list with the label and value of p.
std::unique_ptr<EffectItem> makeItemLike(EffectItemList& list, const EffectItem& p)
{
    switch (p.kind) {
    case EffectItemKind::Number: {
        const auto& n = itemAs<EffectItemNumber>(p);
        // The item holds its numbers multiplied by scale while the constructor takes them in plain
        // units. With scale 100, a stored 250 is handed over as 2.5 and the step becomes 0.01.
        const double scale = n.scale;
        return std::make_unique<EffectItemNumber>(list, n.name, n.defaultValue / scale, n.minValue / scale,
                                                  n.maxValue / scale, 1.0 / scale);
    }
    case EffectItemKind::Check:
        return std::make_unique<EffectItemCheck>(list, p.name, itemAs<EffectItemCheck>(p).value);
    case EffectItemKind::String:
    case EffectItemKind::ScriptString:
    case EffectItemKind::ScriptString2:
        return std::make_unique<EffectItemString>(list, p.name, itemAs<EffectItemString>(p).text, p.kind);
    case EffectItemKind::File:
        return std::make_unique<EffectItemFile>(list, p.name, ScriptFileFilter, itemAs<EffectItemFile>(p).path);
    case EffectItemKind::Color:
    case EffectItemKind::ColorOrNone: {
        const auto& c = itemAs<EffectItemColor>(p);
        return std::make_unique<EffectItemColor>(list, p.name, c.r, c.g, c.b, p.kind, c.none);
    }
    case EffectItemKind::Select: {
        const auto& s = itemAs<EffectItemSelect>(p);
        return std::make_unique<EffectItemSelect>(list, p.name, s.value, s.holder);
    }
    case EffectItemKind::Font: {
        const auto& f = itemAs<EffectItemSelect>(p);
        return std::make_unique<EffectItemFontSelect>(list, p.name, f.list->getLabel(f.value));
    }
    case EffectItemKind::ScriptFigure: {
        // A negative value means that no list entry is chosen; the figure is then a file, and its
        // path is carried over separately after construction.
        const auto& f = itemAs<EffectItemComboFile>(p);
        auto item = std::make_unique<EffectItemFigureSelect>(
            list, p.name, f.value < 0 ? nullptr : f.list->getLabel(f.value), EffectItemKind::ScriptFigure);
        if (f.value < 0)
            item->setFilePath(f.path.c_str());
        return item;
    }
    default:
        // A header keyword that makes a new kind of item needs a case above, or sharing the
        // resource throws here.
        throw System::makeException("Effect::ScriptEffect::shareResource", "not implement.", nullptr);
    }
}

std::shared_ptr<ScriptEffect::CommonResource> commonOf(const std::shared_ptr<ScriptData>& data)
{
    // The cast is unchecked, so script must only ever hold a CommonResource, as
    // createCommonResource makes it. A null pointer stays null.
    return std::static_pointer_cast<ScriptEffect::CommonResource>(data);
}
} // namespace

ScriptEffect::ScriptEffect(const wchar_t* name, uint8_t effectType, uint8_t mediaType, uint8_t objectMediaType,
                           const wchar_t* category)
    : EffectBase(L"", effectType, mediaType, objectMediaType, category), ownName_(name ? name : L"")
{
    // The base is constructed before ownName_ exists, so it starts with an empty name and is
    // pointed at the member's text here.
    this->name = ownName_.c_str();
}

ScriptEffect::~ScriptEffect()
{
    // The prototype's items go: a definition made from it afterwards has none to copy.
    if (auto common = getCommonResource(); common && common->declaredOwner == this) {
        // The pointers would dangle once this instance's items are gone. The owner test matters
        // because instances that merely share the resource are destroyed too, and must leave the
        // list alone.
        common->declared.clear();
        common->declaredOwner = nullptr;
    }
}

std::shared_ptr<ScriptEffect::CommonResource> ScriptEffect::getCommonResource() const
{
    return commonOf(script);
}

void ScriptEffect::createCommonResource()
{
    script = std::make_shared<CommonResource>();
}

void ScriptEffect::shareResource(EffectBase& prototype)
{
    auto* source = dynamic_cast<ScriptEffect*>(&prototype);
    if (!source || !source->script)
        return;
    script = source->script;
    // The name points into the shared resource, which this instance keeps alive through script. It
    // is set before the items are declared because declare prints it in its warning.
    name = script->name.c_str();
    // Keys and order follow the prototype's, and a key this instance already has is skipped with a
    // warning. The pointer is copied into the lambda by name because a structured binding cannot
    // be captured portably.
    for (const auto& [key, item] : getCommonResource()->declared)
        declare(key, [&, item = item] { return makeItemLike(items, *item); });
}

void ScriptEffect::initializeDefault()
{
    const auto common = getCommonResource();
    if (!common)
        return;
    // These are the clones taken when the header was read, so values changed on the prototype
    // since then do not become defaults. A key without an item here is passed over.
    for (const auto& [key, value] : common->headerValues)
        if (EffectItem* item = findParameter(key))
            item->setData(*value);
}

void ScriptEffect::setScriptSection(ScriptSection section, const std::wstring& folder, std::wstring* label,
                                    const char* engine)
{
    // A resource that is already there is kept and filled, not replaced, so instances sharing it
    // see the new section.
    if (!script)
        createCommonResource();
    script->name = std::move(section.name);
    script->text = std::move(section.text);
    script->folder = folder;
    script->file = std::move(section.file);
    // Assigning the string above may free the text that name pointed at, so it is aimed again
    // before makeScriptParams, which prints it in warnings and reads the text stored just now.
    name = script->name.c_str();
    makeScriptParams(label, engine);
}

void ScriptEffect::reloadScriptSection(ScriptSection section)
{
    if (!script)
        return;
    // Only the text is replaced. Name, folder, engine and declared items stay as setScriptSection
    // left them, because the header is not parsed here.
    script->text = std::move(section.text);
    getCommonResource()->dropShaders();
    // Read again: the user asks for the stopped runs too.
    ScriptStops::forgetAll();
}

EffectItem* ScriptEffect::findParameter(std::string_view key) const
{
    // The whole key has to match, including an "@local " prefix. declare refuses duplicates, so
    // there is at most one hit.
    for (const Parameter& p : parameters) {
        if (p.name == key)
            return p.item.get();
    }
    return nullptr;
}

void ScriptEffect::declare(const std::string& key, const std::function<std::unique_ptr<EffectItem>()>& make)
{
    // The first declaration of a key wins. The test comes before make runs, so no item is
    // constructed on the item list for a declaration that is refused.
    if (findParameter(key)) {
        System::Log::warn(HeaderPlace, L"script param already declared [%s] %s", name,
                          System::utf8ToWide(key).c_str());
        return;
    }
    std::unique_ptr<EffectItem> item = make();
    parameters.push_back({key, std::move(item)});
}

void ScriptEffect::makeValueItem(const std::string& key, const std::wstring& label, const std::wstring& value)
{
    // The delimiters choose the kind: a quoted value becomes plain text without its quotes, {1,2}
    // becomes the list text "1,2" that getValueList can read, and anything else is kept whole as
    // script text.
    declare(key, [&]() -> std::unique_ptr<EffectItem> {
        if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
            return std::make_unique<EffectItemString>(items, label, value.substr(1, value.size() - 2));
        if (value.size() >= 2 && value.front() == L'{' && value.back() == L'}')
            return std::make_unique<EffectItemString>(items, label, value.substr(1, value.size() - 2),
                                                      EffectItemKind::ScriptString2);
        return std::make_unique<EffectItemString>(items, label, value, EffectItemKind::ScriptString);
    });
}

void ScriptEffect::makeScriptParams(std::wstring* label, const char* engine)
{
    bool engineChosen = false;
    try {
        // An exception ends the reading at the line that threw. Items declared before it stay, and
        // the steps below still run for them.
        forEachHeaderLine(script->text, [&](std::string_view line) { parseHeaderLine(line, label, engineChosen); });
    } catch (const std::exception& e) {
        System::Log::warn(HeaderPlace, L"script params load faild [%s]\n%s", name,
                          System::narrowToWide(e.what()).c_str());
    }
    auto common = getCommonResource();
    // Both lists are rebuilt from all the parameters: declared points at the live items for
    // shareResource, while headerValues owns clones that later edits cannot reach.
    common->declared.clear();
    common->headerValues.clear();
    for (const Parameter& p : parameters) {
        common->declared.emplace_back(p.name, p.item.get());
        common->headerValues.emplace_back(p.name, p.item->clone());
    }
    // Must name the instance whose items were just listed, since the destructor uses it to decide
    // whether to empty the list.
    common->declaredOwner = this;
    if (engineChosen)
        return;
    // A script whose header names no engine runs on the default one.
    try {
        script->engine = findScriptPlugin(engine);
    } catch (const std::exception& e) {
        System::Log::warn(HeaderPlace, L"script params load faild [%s]\n%s", name,
                          System::narrowToWide(e.what()).c_str());
    }
}

// Each take call shortens the fields view, so the calls must stay separate statements in the order
// of the line; as arguments of one call their order would be unspecified. A number that cannot be
// read may throw, which makeScriptParams catches. Lines with no known keyword are ignored.
void ScriptEffect::parseHeaderLine(std::string_view line, std::wstring* label, bool& engineChosen)
{
    auto wide = [](std::string_view text) { return System::utf8ToWide(text); };
    std::string_view fields = fieldsOf(line);
    if (line.starts_with("--track")) {
        // "--track0:Size,0,200,100,1" gives the key "track0", the label "Size", the range 0 to
        // 200, the value 100 and the step 1. The range comes before the value in the line, but
        // after it in the constructor.
        const std::string key = declaredName(line, "--track");
        const std::wstring itemLabel = wide(takeField(fields));
        const double min = readDouble(takeField(fields));
        const double max = readDouble(takeField(fields));
        const double value = readDouble(takeField(fields));
        const std::string_view stepField = takeField(fields);
        double step = stepField.empty() ? 0.1 : readDouble(stepField);
        // Written as a negation so that a NaN falls back to 0.1 as well as zero and negative
        // steps.
        if (!(step > 0))
            step = 0.1;
        declare(key, [&] { return std::make_unique<EffectItemNumber>(items, itemLabel, value, min, max, step); });
    } else if (line.starts_with("--check")) {
        const std::string key = declaredName(line, "--check");
        const std::wstring itemLabel = wide(takeField(fields));
        const bool on = readInt(takeField(fields)) != 0;
        declare(key, [&] { return std::make_unique<EffectItemCheck>(items, itemLabel, on); });
    } else if (line.starts_with("--color")) {
        const std::string key = declaredName(line, "--color");
        // The stop character tells the two forms apart: without a comma the only field is the
        // value and the label is a fixed one. "--color:ff8000" gives red 255, green 128 and blue
        // 0.
        char stop = 0;
        const std::string_view first = trim(takeUntil(fields, ",", &stop));
        const bool two = stop == ',';
        const std::wstring itemLabel = two ? wide(first) : L"色";
        const std::string_view value = two ? takeField(fields) : first;
        if (value.empty() || value == "nil") {
            declare(key, [&] {
                return std::make_unique<EffectItemColor>(items, itemLabel, 0, 0, 0, EffectItemKind::ColorOrNone, true);
            });
        } else {
            const uint32_t rgb = static_cast<uint32_t>(readInt(value, 16));
            declare(key, [&] {
                return std::make_unique<EffectItemColor>(items, itemLabel, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF,
                                                         rgb & 0xFF);
            });
        }
    } else if (line.starts_with("--file")) {
        const std::string key = declaredName(line, "--file");
        std::wstring itemLabel = wide(takeField(fields));
        if (itemLabel.empty())
            itemLabel = L"ファイル";
        declare(key, [&] { return std::make_unique<EffectItemFile>(items, itemLabel, ScriptFileFilter); });
    } else if (line.starts_with("--font")) {
        const std::string key = declaredName(line, "--font");
        const std::wstring itemLabel = wide(takeField(fields));
        const std::wstring family = wide(takeField(fields));
        EffectItemFontSelect::getFontList().getValue(family); // an unknown family ends the header
        declare(key, [&] { return std::make_unique<EffectItemFontSelect>(items, itemLabel, family.c_str()); });
    } else if (line.starts_with("--figure")) {
        const std::string key = declaredName(line, "--figure");
        const std::wstring itemLabel = wide(takeField(fields));
        const std::wstring figure = wide(takeField(fields));
        declare(key, [&] {
            return std::make_unique<EffectItemFigureSelect>(items, itemLabel, figure.c_str(), EffectItemKind::ScriptFigure);
        });
    } else if (line.starts_with("--value")) {
        const std::string key = declaredName(line, "--value");
        const std::wstring itemLabel = wide(takeField(fields));
        // The value runs to a semicolon instead of a comma, so a list such as {1,2,3} stays in one
        // piece.
        const std::wstring value = wide(trim(takeUntil(fields, ";")));
        makeValueItem(key, itemLabel, value);
    } else if (line.starts_with("--select")) {
        const std::string key = declaredName(line, "--select");
        const std::string_view head = takeField(fields);
        // "--select:Mode=2,A=1,B=2" gives the label "Mode", the value 2 and two options. A head
        // that does not split into exactly two pieces is used whole as the label, with the value
        // 0.
        const std::vector<std::string> pieces = System::splitString(std::string(head), '=');
        const std::wstring itemLabel = wide(pieces.size() == 2 ? std::string_view(pieces[0]) : head);
        int value = pieces.size() == 2 ? readInt(trim(pieces[1])) : 0;
        auto options = EffectItemSelect::SharedList::create();
        // The first option that is not a label and a number joined by one "=" ends the list; the
        // options before it are kept.
        while (!fields.empty()) {
            const std::string_view option = takeField(fields);
            const std::vector<std::string> parts = System::splitString(std::string(option), '=');
            if (option.empty() || parts.size() != 2)
                break;
            options->add(readInt(trim(parts[1])), wide(trim(parts[0])).c_str());
        }
        // Without options the value is 0, under an empty label: a value
        // without a label could not be saved with the project.
        if (options->labels.empty())
            options->add(0, L"");
        // With options 1 and 2 and no value in the head, the starting 0 matches neither and
        // becomes 1.
        if (!options->labels.count(value))
            value = options->smallestValue();
        declare(key, [&] { return std::make_unique<EffectItemSelect>(items, itemLabel, value, options); });
    } else if (line.starts_with("--dialog")) {
        // Each pass takes one "label,name=value;" entry. An empty label or name ends the line, and
        // so does running out of text.
        while (true) {
            const std::string_view entryLabel = trim(takeUntil(fields, ","));
            if (entryLabel.empty())
                break;
            char stop = 0;
            std::string_view entryName = takeUntil(fields, "=;", &stop);
            if (entryName.empty())
                break;
            // The script's own "local " is not part of the variable name, so it is left out of the
            // key.
            if (entryName.starts_with("local "))
                entryName.remove_prefix(6);
            while (stop == '=' && !fields.empty() && fields.front() == ' ')
                fields.remove_prefix(1);
            const std::string_view value = stop == '=' ? trim(takeUntil(fields, ";")) : std::string_view();
            const std::string_view suffix = entryLabel.size() >= 4 ? entryLabel.substr(entryLabel.size() - 4) : "";
            // For a label under four bytes the count wraps to a huge number, which substr limits
            // to the whole text. The result is used only in the suffix branches, where the label
            // has at least four.
            const std::wstring shortLabel = wide(entryLabel.substr(0, entryLabel.size() - 4));
            const std::string atName = "@" + std::string(entryName);
            // "Glow/chk,on=1;" makes a check labelled "Glow" under the key "@on". Entries with one
            // of the three suffixes get the "@" key; the others keep the bare name and their full
            // label.
            if (suffix == "/chk") {
                const bool on = readInt(value) != 0;
                declare(atName, [&] { return std::make_unique<EffectItemCheck>(items, shortLabel, on); });
            } else if (suffix == "/col") {
                const uint32_t rgb = static_cast<uint32_t>(readInt(unquote(value), 16));
                declare(atName, [&] {
                    return std::make_unique<EffectItemColor>(items, shortLabel, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF,
                                                             rgb & 0xFF);
                });
            } else if (suffix == "/fig") {
                const std::wstring figure = wide(unquote(value));
                declare(atName, [&] {
                    return std::make_unique<EffectItemFigureSelect>(items, shortLabel, figure.c_str(),
                                                                    EffectItemKind::ScriptFigure);
                });
            } else {
                makeValueItem(std::string(entryName), wide(entryLabel), wide(value));
            }
            if (fields.empty())
                break;
        }
    } else if (line.starts_with("--param")) {
        // The same entries as for a dialog but without labels, so the name serves as both key and
        // label: "a=1;b=2" makes two items, with the values 1 and 2.
        while (true) {
            char stop = 0;
            const std::string_view entryName = takeUntil(fields, "=;", &stop);
            if (entryName.empty())
                break;
            while (stop == '=' && !fields.empty() && fields.front() == ' ')
                fields.remove_prefix(1);
            const std::string_view value = stop == '=' ? trim(takeUntil(fields, ";")) : std::string_view();
            makeValueItem(std::string(entryName), wide(entryName), wide(value));
            if (fields.empty())
                break;
        }
    } else if (line.starts_with("--script")) {
        script->engine = findScriptPlugin(std::string(restOfLine(line)).c_str());
        // Set only once the lookup has returned. If it throws, the flag stays false and
        // makeScriptParams goes on to look up the engine it was given.
        engineChosen = true;
    } else if (line.starts_with("--label")) {
        if (label)
            *label = wide(restOfLine(line));
    } else if (line.starts_with("--information")) {
        script->information = wide(restOfLine(line));
    }
}

// ---- tracks, value lists and their handles ----

EffectItemNumber* ScriptEffect::getTrackItem(int index) const
{
    // The index doubles as the axis in anchorEvent, so it runs from 0 to 2.
    if (index < 0 || index > 2)
        return nullptr;
    EffectItem* item = findParameter("track" + std::to_string(index));
    // The kind is tested because a "--param" entry may also be named "track0" and would then be a
    // text item.
    return item && item->kind == EffectItemKind::Number ? dynamic_cast<EffectItemNumber*>(item) : nullptr;
}

std::vector<float> ScriptEffect::getTrackPoints(const Render::RenderObject& r, int trackCount, int pointCount) const
{
    std::vector<float> points;
    if (trackCount <= 0 || pointCount <= 0)
        return points;
    // The result is grouped by point: the values of all the tracks for point 0, then for point 1,
    // with 0 for a missing track. The casts keep the product from overflowing int.
    points.reserve(size_t(trackCount) * size_t(pointCount));
    const Edit::Object* object = r.object.get();
    // Point 0 is the object's start, points 1 to inner are its middle points, and any later point
    // counts as its end.
    const int inner = object ? static_cast<int>(object->midPoints.size()) : 0;
    for (int i = 0; i < pointCount; ++i) {
        for (int j = 0; j < trackCount; ++j) {
            const EffectItemNumber* track = getTrackItem(j);
            if (!track) {
                points.push_back(0);
                continue;
            }
            const std::vector<int32_t>& v = track->values;
            const int k = static_cast<int>(v.size());
            const double scale = track->scale;
            double value;
            // The order of the tests keeps the indexes in range. With two middle points, a track
            // of four values uses them one by one, while a track of two gives its first and last
            // at the ends and is evaluated at the middle points' frames between. Without an object
            // inner is 0, so every point after the first takes the end value and the object is
            // never read.
            if (k == 0)
                value = track->defaultValue / scale;
            else if (k < 2 || i == 0)
                value = v[0] / scale;
            else if (i >= inner + 1)
                value = v[k - 1] / scale;
            else if (k == inner + 2)
                value = v[i] / scale;
            else
                value = track->getValueAtFrame(r, object->start + object->midPoints[i - 1]);
            points.push_back(static_cast<float>(value));
        }
    }
    return points;
}

std::vector<float> ScriptEffect::getValueList(const std::string& key) const
{
    std::vector<float> values;
    EffectItem* item = findParameter(key);
    // Callers may leave out the "@local " prefix; an exact match goes first.
    if (!item)
        item = findParameter("@local " + key);
    if (!item || item->kind != EffectItemKind::ScriptString2)
        return values;
    const std::string text = System::wideToUtf8(itemAs<EffectItemString>(*item).text);
    for (const std::string& piece : System::splitComma(text)) {
        // Reading stops at the first piece that does not start with a number, so "1,2,x,4" gives 1
        // and 2.
        char* end = nullptr;
        const float v = std::strtof(piece.c_str(), &end);
        if (end == piece.c_str())
            break;
        values.push_back(v);
    }
    return values;
}

void ScriptEffect::setValueList(const std::string& key, const std::vector<float>& values)
{
    EffectItem* item = findParameter(key);
    if (!item)
        item = findParameter("@local " + key);
    if (!item || item->kind != EffectItemKind::ScriptString2)
        return;
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        char buffer[64];
        // Values are kept to two decimals, so 1.5 and 2 become "1.50,2.00" and finer changes are
        // lost when the list is read back. The largest float takes fewer than 64 characters in
        // this form.
        std::snprintf(buffer, sizeof buffer, i ? ",%1.2f" : "%1.2f", values[i]);
        text += buffer;
    }
    // itemAs only hands out const references; the item itself came from findParameter as a mutable
    // pointer, so writing to it is allowed.
    const_cast<EffectItemString&>(itemAs<EffectItemString>(*item)).text = System::utf8ToWide(text);
}

bool ScriptEffect::anchorEvent(Anchor::AnchorEvent& event)
{
    if (event.kind != Anchor::AnchorEvent::Drag || !event.object)
        return false;
    const Math::float4 before = event.currentPoint;
    const Math::float4 after = event.movePoint(before, event.matrix, static_cast<float>(event.dragStep.x),
                                               static_cast<float>(event.dragStep.y));
    event.currentPoint = after;
    // The drag is applied as a difference, so the stored values keep any offset they have from the
    // point shown.
    const float d[3] = {after.x - before.x, after.y - before.y, after.z - before.z};
    // The 3D flag wins when both are set. An anchor with neither is not handled here.
    const int dimensions = (event.flags & Anchor::Flag::Script3D) ? 3 : (event.flags & Anchor::Flag::Script2D) ? 2 : 0;
    if (dimensions == 0)
        return false;
    if (event.label == "track") {
        // The |= evaluates its right side for each axis; a short-circuiting || would stop moving
        // the remaining tracks after the first change.
        bool changed = false;
        for (int j = 0; j < dimensions; ++j) {
            if (EffectItemNumber* track = getTrackItem(j))
                changed |= track->addAnchorValue(event.id, *event.object, d[j]);
        }
        return changed;
    }
    std::vector<float> values = getValueList(event.label);
    // The list is brought to the length the event expects: missing values start at 0 and surplus
    // ones are dropped.
    values.resize(static_cast<size_t>(std::max(event.valueCount, 0)), 0.0f);
    // Anchor 2 in three dimensions starts at value 6 and needs nine values. A negative id turns
    // into a huge index here, but the test below rejects it before anything is accessed.
    const size_t first = static_cast<size_t>(event.id) * dimensions;
    if (event.id < 0 || first + dimensions > values.size())
        return false;
    for (int j = 0; j < dimensions; ++j)
        values[first + j] += d[j];
    setValueList(event.label, values);
    return true;
}

} // namespace Effect
