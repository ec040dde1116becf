/*
 * Turns a text with optional script blocks into a picture, or into separately output characters.
 * On the picture path inputVideo expands the scripts, lets setupTextDraw copy the items into a
 * TextDraw, lays the text out and either draws it whole or hands over to drawCharacters. Apart
 * from that, item events keep the cached name current and can resize the object to the time its
 * text takes to appear. That time comes from the same setupTextDraw, called without a render
 * object.
 */
#include "effects/objects/text_input.h"

#include "core/expressions.h"
#include "core/failure.h"
#include "core/file.h"
#include "core/file_name.h"
#include "core/file_text.h"
#include "core/log.h"
#include "core/project_bounds.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "core/vocabulary_tables.h"
#include "effect/movement.h"
#include "effect/script_plugin.h"
#include "effect/script_stops.h"
#include "effects/objects/input_movie_effect.h"
#include "effects/objects/script_trust.h"
#include "effects/objects/source_ui.h"
#include "media/resource_buffer.h"
#include "media/text_draw.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace Effect {

namespace {

constexpr const char* ExpandPlace = "Effect::TextInput::expandScript";

// Frames per second of the scene a render object draws, 0 when unknown.
double framesPerSecond(const Edit::Scene* scene)
{
    // The rate is a fraction: 30000 over 1001 gives about 29.97. Callers must handle the 0 of an
    // unknown rate before dividing by it.
    return scene && scene->videoRate > 0 && scene->videoScale > 0
               ? static_cast<double>(scene->videoRate) / scene->videoScale
               : 0.0;
}

bool isHighSurrogate(wchar_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLowSurrogate(wchar_t c) { return c >= 0xDC00 && c < 0xE000; }

// The name of a text: at most NameLength UTF-16 units (a pair is never cut),
// "..." after a cut, a line feed shown as U+23CE and other controls as spaces.
std::wstring makeDisplayName(const std::wstring& text)
{
    size_t units = 0, kept = 0;
    // Where wchar_t has 32 bits, one element above 0xFFFF counts as the two units it takes in
    // UTF-16; with 16 bits each element is one unit.
    for (wchar_t c : text)
        units += static_cast<uint32_t>(c) >= 0x10000 ? 2 : 1;
    const bool cut = units > TextInput::NameLength;
    if (cut) {
        units = 0;
        for (; kept < text.size(); ++kept) {
            const size_t width = static_cast<uint32_t>(text[kept]) >= 0x10000 ? 2 : 1;
            // Stops before the limit is passed: with 99 units kept, a character of two units is
            // left out whole. The dots come on top, so a cut name can reach 103 units.
            if (units + width > TextInput::NameLength)
                break;
            units += width;
        }
        // A text held as UTF-16 units: the high half of a pair goes with its low half.
        if (kept > 0 && kept < text.size() && isHighSurrogate(text[kept - 1]) && isLowSurrogate(text[kept]))
            --kept;
    } else {
        kept = text.size();
    }
    std::wstring name = text.substr(0, kept);
    for (wchar_t& c : name) {
        if (c == L'\n')
            c = 0x23CE;
        else if (static_cast<uint32_t>(c) < 0x20)
            c = L' ';
    }
    if (cut)
        name += L"...";
    return name;
}

} // namespace

// Indexed by the value of decoration, so the row order has to stay in step with the choices of
// Vocabulary::textDecorations. Just the last row has joins that are not rounded.
const TextInput::Decoration TextInput::Decorations[7] = {
    {0, 0, true}, {0, 1.0f, true}, {0, 0.5f, true}, {0.15f, 0, true}, {0.075f, 0, true}, {0.225f, 0, true},
    {0.075f, 0, false},
};

// Indexed by the value of alignment, in the order of Vocabulary::textAlignments. The first nine
// rows write horizontally and their line value is centerX + 0.5; the other nine write vertically
// and use centerY + 0.5. A centre of -0.5 stands for the left or top edge and 0.5 for the right or
// bottom one.
const TextInput::Alignment TextInput::Alignments[18] = {
    {-0.5f, -0.5f, 0, false},  {0, -0.5f, 0.5f, false}, {0.5f, -0.5f, 1, false}, {-0.5f, 0, 0, false},
    {0, 0, 0.5f, false},       {0.5f, 0, 1, false},     {-0.5f, 0.5f, 0, false}, {0, 0.5f, 0.5f, false},
    {0.5f, 0.5f, 1, false},    {0.5f, -0.5f, 0, true},  {0.5f, 0, 0.5f, true},   {0.5f, 0.5f, 1, true},
    {0, -0.5f, 0, true},       {0, 0, 0.5f, true},      {0, 0.5f, 1, true},      {-0.5f, -0.5f, 0, true},
    {-0.5f, 0, 0.5f, true},    {-0.5f, 0.5f, 1, true},
};

TextInput::TextInput()
    : ScriptEffect(Name, EffectType::Input, MediaType::Video, MediaType::Video, L""),
      decoration(items, L"文字装飾", 0, EffectItemSelect::SharedList::of(Vocabulary::textDecorations), 0.0f, 0.4f),
      alignment(items, L"文字揃え", 0, EffectItemSelect::SharedList::of(Vocabulary::textAlignments), 0.4f, 0.8f)
{
    speed.notify = text.notify = individual.notify = fitLength.notify = true;
    // Matches individual, which starts unchecked; updateItemState keeps the two in step later.
    onPath.visible = false;
}

void TextInput::createCommonResource()
{
    ScriptEffect::createCommonResource();
    std::shared_ptr<CommonResource> common = getCommonResource();
    common->name = Name; // what every instance takes as its name
    // The pointer refers to the storage of common->name, so that string must not be assigned again
    // or destroyed while a name taken from it is in use.
    name = common->name.c_str(); // the one name text of the definition and its instances
    // Without a script service the blocks report that no engine runs.
    if (scriptService)
        common->engine = findScriptPlugin(nullptr);
}

// Leaves the text and the individual flag of draw alone: callers set those themselves and then run
// layout.
void TextInput::setupTextDraw(Media::TextDraw& draw, const Render::RenderObject* object) const
{
    auto value = [object](const EffectItemNumber& item) {
        return object ? item.getValue(*object) : item.getIndexValue(0);
    };
    const double fps = object ? framesPerSecond(object->scene) : 0.0;
    // Seconds since the object's start: 45 frames in at 30 frames per second gives 1.5. Without an
    // object or a known rate the time is 0, which also avoids the division by zero.
    draw.time = object && object->object && fps > 0 ? (object->time - object->object->start) / fps : 0.0;
    const Alignment& a = Alignments[std::clamp(alignment.value, 0, 17)];
    draw.vertical = a.vertical;
    draw.alignment = a.line;
    draw.letterSpacing = static_cast<float>(value(letterSpacing));
    draw.lineSpacing = static_cast<float>(value(lineSpacing));
    draw.speed = value(speed);
    std::wstring family;
    try {
        // An index outside the font list ends as an empty family, which the default family then
        // replaces.
        family = font.list->getLabel(font.value);
    } catch (const std::out_of_range&) {
    }
    draw.fontName = family.empty() ? Setting::Font::DefaultFamily : family;
    draw.size = static_cast<float>(value(size));
    draw.bold = bold.value;
    draw.italic = italic.value;
    // Stands in for the missing render object, since getColor takes a reference.
    const Render::RenderObject none;
    const Render::RenderObject& at = object ? *object : none;
    draw.color = color.getColor(at);
    const Decoration& d = Decorations[std::clamp(decoration.value, 0, 6)];
    // Without a decoration the second colour follows the text colour, whatever color2 is set to.
    draw.color2 = decoration.value == 0 ? draw.color : color2.getColor(at);
    draw.borderFactor = d.border;
    draw.shadowFactor = d.shadow;
    draw.roundBorder = d.round;
}

std::wstring TextInput::expandScript(Render::RenderObject& object)
{
    const std::wstring& source = text.text;
    System::Expressions::TextScriptBlock block;
    if (!System::Expressions::findTextScriptBlock(source, 0, block))
        return source;
    // Blocks are located in the untouched source while results go into this copy. Offsets
    // therefore stay valid when a result is longer or shorter than its block, and a block that a
    // script prints is not picked up by the search.
    std::wstring expanded = source;
    for (size_t from = 0; System::Expressions::findTextScriptBlock(source, from, block); from = block.end) {
        // A block holding what a file brought runs once the file is allowed;
        // till then it is shown as it stands, whatever was typed in or around it.
        if (!ScriptTrust::allowsBlock(text, block.scriptBegin, block.scriptBegin + block.scriptLength,
                                      object.object.get(), ExpandPlace))
            continue;
        std::wstring body = source.substr(block.scriptBegin, block.scriptLength);
        // The short form becomes a call: a body of "=1+2" turns into "mes(1+2)".
        if (!body.empty() && body[0] == L'=')
            body = L"mes(" + body.substr(1) + L")";
        // Stays empty when the script fails or is skipped as stopped, so the block then vanishes
        // from the shown text.
        std::wstring result;
        const std::string code = System::wideToUtf8(body);
        const ScriptData* data = getScript();
        try {
            // Thrown inside the try so that a missing engine takes the same way as a failing
            // script: logged, recorded, and the block replaced by nothing.
            if (!data || !data->engine)
                throw System::makeException(ExpandPlace, "no script engine.", nullptr);
            // A block stopped for its limit gives nothing until something changes.
            if (!ScriptStops::isStopped(this, object, code)) {
                // A new instance for each block, so messageText holds the output of this block
                // alone.
                std::unique_ptr<Plugin::ScriptPluginInstance> instance =
                    data->engine->createEffectInstance(*this, object);
                instance->executeEffect(code);
                result = std::move(instance->messageText);
            }
        } catch (const Plugin::ScriptLimitExceeded& e) {
            System::Log::warn(ExpandPlace, "script exception: %s", e.what());
            // Recorded together with the code, which is what isStopped is asked about before the
            // next run. Other failures are recorded without it in the handler below.
            ScriptStops::stopped(e, this, object, code, data, this);
        } catch (const std::exception& e) {
            System::Log::warn(ExpandPlace, "script exception: %s", e.what());
            ScriptStops::failed(e, this, object, data, this);
        }
        // Every copy of the block takes the result: a later identical block
        // runs but finds nothing left to replace.
        System::replaceString(expanded, std::wstring_view(source).substr(block.begin, block.end - block.begin), result);
    }
    return expanded;
}

std::unique_ptr<Media::ResourceBuffer> TextInput::inputVideo(Render::RenderObject& object)
{
    if (text.text.empty())
        return nullptr;
    const std::wstring shown = expandScript(object);
    Media::TextDraw draw;
    setupTextDraw(draw, &object);
    draw.text = shown;
    draw.individual = individual.value;
    draw.layout(nullptr);
    const int width = draw.blockWidth(), height = draw.blockHeight();
    // Tested before the check for an empty size, so that in this mode the character count, centre
    // and anchor are set even when the text takes no room.
    if (individual.value) {
        drawCharacters(object, draw, width, height);
        return nullptr;
    }
    if (width == 0 || height == 0)
        return nullptr;
    auto picture = std::make_unique<Media::ResourceBuffer>(width, height);
    const float clear[4] = {0, 0, 0, 0};
    picture->clearRenderTargetView(clear);
    const Alignment& a = Alignments[std::clamp(alignment.value, 0, 17)];
    // The centre is measured from the middle of the picture: a width of 200 with centerX -0.5
    // gives -100, the left edge.
    object.drawState.cx = static_cast<float>(width * a.centerX);
    object.drawState.cy = static_cast<float>(height * a.centerY);
    draw.drawToBuffer(*picture);
    return picture;
}

// Draws the laid-out characters into one atlas, cuts it up again and sends each piece through the
// filters and output on its own copy of the render object. The pieces are placed either in the
// block's normal layout or along the motion path. The caller must have run layout on draw already.
void TextInput::drawCharacters(Render::RenderObject& object, Media::TextDraw& draw, int width, int height)
{
    // Set before any part is copied from object, so each character's copy carries the total count.
    object.num = static_cast<int>(draw.characterCount);
    const Alignment& a = Alignments[std::clamp(alignment.value, 0, 17)];
    const int atlasWidth = static_cast<int>(std::ceil(draw.widestRow));
    const int atlasHeight = static_cast<int>(std::ceil(draw.atlasHeight));
    const double fps = framesPerSecond(object.scene);
    const bool path = onPath.value && object.object;
    if (atlasWidth > 0 && atlasHeight > 0 && draw.characterCount > 0) {
        auto atlas = std::make_unique<Media::ResourceBuffer>(atlasWidth, atlasHeight);
        const float clear[4] = {0, 0, 0, 0};
        atlas->clearRenderTargetView(clear);
        draw.drawToBuffer(*atlas);

        // Each character through the filters after this source and the output.
        auto output = [&](Render::RenderObject& part, std::unique_ptr<Media::ResourceBuffer> picture) {
            // Filters work on the copy, so a request for a fixed focus size has to be carried back
            // to the original object by hand.
            picture = part.applyFilterEffects(std::move(picture), this);
            if (part.focusFixedSize)
                object.focusFixedSize = true;
            part.outputVideo(picture);
        };
        auto copyFor = [&](uint32_t index, float time) {
            Render::RenderObject part = object;
            part.index = static_cast<int>(index);
            // The character's own time as whole frames: 0.5 seconds at 30 frames per second gives
            // 15. An unknown rate gives 0.
            part.frameOffset = static_cast<int>(std::lround(time * fps));
            return part;
        };

        if (!path) {
            Render::RenderObject::DrawState& own = object.drawState;
            const float keep[2] = {own.x, own.y};
            // Moves the origin from the aligned centre to the block's top left corner, from which
            // the character offsets count: with centerX 0 and a width of 200, x goes back by 100.
            // The copies made in the callback inherit this, so it must be in place before the
            // split.
            own.x = keep[0] - (0.5f + a.centerX) * width;
            own.y = keep[1] - (0.5f + a.centerY) * height;
            draw.splitCharacters(*atlas, [&](std::unique_ptr<Media::ResourceBuffer> picture, uint32_t index,
                                             float time, float x, float y, float z) {
                Render::RenderObject part = copyFor(index, time);
                part.drawState.x += x;
                part.drawState.y += y;
                part.drawState.z += z;
                output(part, std::move(picture));
            });
            // Puts the position back, because the shift was meant for the copies and the caller
            // goes on using object.
            own.x = keep[0];
            own.y = keep[1];
        } else {
            // Along the motion path: a character at p along the writing
            // direction sits on the path's point at p / L of the object's
            // length, turned by the path's direction there.
            const Edit::Object& drawn = *object.object;
            // The block's extent in the writing direction is spread over the object's whole
            // length. For an extent of 1 or less the huge divisor avoids dividing by zero and
            // keeps the characters near the start of the path.
            double along = a.vertical ? height : width;
            if (along <= 1)
                along = 1000000;
            // Shifts the block sideways from the path by its alignment: for horizontal text with
            // centerY 0 and a height of 40 this is -20, which centres the block on the path.
            const double across = a.vertical ? -(0.5 + a.centerX) * width : -(0.5 + a.centerY) * height;
            draw.splitCharacters(*atlas, [&](std::unique_ptr<Media::ResourceBuffer> picture, uint32_t index,
                                             float time, float x, float y, float z) {
                const double p = a.vertical ? y : x;
                const double s = a.vertical ? picture->getHeight() : picture->getWidth();
                // Start and end of the character as fractions of the path. With an extent of 400,
                // a character at 100 that is 20 wide gives 0.25 and 0.3; on an object from frame 0
                // to 200 the path is sampled at 50 and 60.
                const double e = std::clamp(p / along, 0.0, 1.0), d = std::clamp((p + s) / along, 0.0, 1.0);
                Render::RenderObject probe = object;
                probe.setTime(drawn.start + (drawn.end - drawn.start) * e);
                const Render::RenderObject::DrawState p1 = probe.getOutputView();
                probe.setTime(drawn.start + (drawn.end - drawn.start) * d);
                const Render::RenderObject::DrawState p2 = probe.getOutputView();
                // Two samples at the same place give no direction, as on an object that does not
                // move, and the angle is then taken as 0.
                double c = p1.x == p2.x && p1.y == p2.y ? 0.0 : std::atan2(p2.y - p1.y, p2.x - p1.x);
                double ox, oy;
                if (!a.vertical) {
                    // The offset goes at right angles to the path. At angle 0 all of it lands in
                    // oy; at a quarter turn it becomes -g in ox.
                    const double g = y + across;
                    ox = -std::sin(c) * g;
                    oy = std::cos(c) * g;
                } else {
                    const double f = x + across;
                    ox = std::sin(c) * f;
                    oy = -std::cos(c) * f;
                    // Vertical text already runs downwards, so a path heading straight down, at a
                    // quarter turn, must leave the character unturned: the angle becomes 0 and ox
                    // is the plain sideways offset f.
                    c -= std::numbers::pi / 2;
                }
                Render::RenderObject part = copyFor(index, time);
                part.drawState.x += static_cast<float>(p1.x + ox);
                part.drawState.y += static_cast<float>(p1.y + oy);
                part.drawState.z += p1.z + z;
                // Converts radians to degrees: half of pi becomes 90.
                part.drawState.rz += static_cast<float>(c * 57.295776);
                // The path's point is where the output would put the object:
                // it must not add its position once more.
                part.skipOutputPosition = true;
                output(part, std::move(picture));
            });
        }
    }
    // Set on the original only after the characters are out, so their copies keep the centre that
    // object had on entry.
    object.drawState.cx = static_cast<float>(width * a.centerX);
    object.drawState.cy = static_cast<float>(height * a.centerY);
    if (path)
        object.setOutputAnchor(0, 0);
    else
        object.setOutputAnchor(width, height);
}

const wchar_t* TextInput::getName()
{
    if (text.text.empty())
        return translatedEffectText(name);
    // Built on demand and kept. The cache is not compared with the text, so code that changes
    // text.text must clear displayName_; the returned pointer lasts until then.
    if (displayName_.empty())
        displayName_ = makeDisplayName(text.text);
    return displayName_.c_str();
}

double TextInput::getDisplayTime() const
{
    Media::TextDraw draw;
    setupTextDraw(draw, nullptr);
    // The raw text is measured: script blocks need a render object to run, and there is none here.
    draw.text = text.text;
    draw.layout(nullptr);
    return draw.displayTime;
}

bool TextInput::fitObjectLength(ItemEvent& event)
{
    // The display time is worked out from the first value of speed, so it holds just for a speed
    // that does not move. Objects with mid points keep their length.
    if (!fitLength.value || speed.movement != NoMove::instance || !event.object || !event.object->midPoints.empty())
        return false;
    const double fps = framesPerSecond(event.update ? event.update->scene.get() : nullptr);
    if (fps <= 0)
        return false;
    const double seconds = getDisplayTime();
    // Written as a negation so that a NaN is turned away together with zero and negative times.
    if (!(seconds > 0))
        return false;
    const bool edgeDragged = event.code == 4 || event.code == 5;
    // 2.5 seconds at 30 frames per second make 75 frames. The last argument is false for codes 4
    // and 5 and true after an item change.
    InputMovieEffect::resizeObject(event, static_cast<int>(std::lround(seconds * fps)), !edgeDragged);
    return true;
}

bool TextInput::itemEvent(ItemEvent& event)
{
    switch (event.code) {
    case ItemEvent::ItemChanged:
        // Switching this item changes neither the name nor the display time, so it just asks the
        // settings window to refresh and leaves before both steps.
        if (event.payload == &individual) {
            if (event.update) {
                event.update->updateSettingList = true;
                event.update->updateTimeSetting = true;
                event.update->updateColorSetting = true;
                event.update->updateTextSetting = true;
            }
            return true;
        }
        displayName_.clear();
        return fitObjectLength(event);
    case 4:
    case 5: return fitObjectLength(event);
    case ItemEvent::FileSet: {
        const auto* path = static_cast<const wchar_t*>(event.payload);
        if (!path) {
            SourceUi::postError(L"ファイルの読み込みに失敗しました");
            return false;
        }
        // Within what a text value holds, which the project file reads back.
        std::wstring read;
        // Read into a separate string, so a failed read leaves the current text and its cached
        // name as they were.
        if (const System::FileTextState state = System::readFileWideText(path, System::Bounds::TextLength, read);
            state != System::FileTextState::Read) {
            SourceUi::postError(System::notReadText(path, state, L"文字列が長すぎます").c_str());
            return false;
        }
        text.text = std::move(read);
        displayName_.clear();
        return true;
    }
    default: return false;
    }
}

bool TextInput::isSupportedFile(const wchar_t* path) { return System::FileName::getExtension(path) == L"txt"; }

// Changes the visibility alone. A hidden onPath keeps its value, which has no effect meanwhile
// because drawCharacters is what reads it.
void TextInput::updateItemState() { onPath.visible = individual.value; }

} // namespace Effect
