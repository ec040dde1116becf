// The pictures a script works on: obj.load makes a new object image from a
// source, obj.setfont sets the text state, obj.copybuffer copies between the
// object image, the frame, the frame's temporary pictures and image files,
// and obj.clearbuffer fills one with a colour.
#include "core/object_reads.h"
#include "core/file.h"
#include "core/file_name.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "core/vocabulary_tables.h"
#include "effect/effect_base.h"
#include "effects/objects/text_input.h"
#include "io/input/input_file.h"
#include "io/input/input_service.h"
#include "media/image_buffer.h"
#include "media/pixel_shader.h"
#include "media/render_buffer.h"
#include "media/resource_buffer.h"
#include "media/resource_service.h"
#include "media/svg_document.h"
#include "media/text_draw.h"
#include "media/shader_list.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/cache/cache_service.h"
#include "render/cache/image_cache.h"
#include "render/render_object.h"
#include "render/render_video_worker.h"
#include "render/resource_cache.h"
#include "script/functions/function_bodies.h"
#include "script/functions/pixel_access.h"
#include "script/functions/script_keywords.h"
#include "script/lua_instance.h"
#include "script/script_functions.h"

#include <algorithm>
#include <cmath>

namespace Plugin::ScriptFunctions {

using namespace ScriptCall;

namespace {

const Lua::Api& lua()
{
    return LuaInstance::api();
}

int argumentCount(Lua::lua_State* L)
{
    return lua().lua_gettop(L);
}

// Accepts null, so callers can pass an unchecked pointer; a picture with a zero side counts as no
// picture.
bool usable(const Media::ResourceBuffer* picture)
{
    return picture && !picture->empty() && picture->getWidth() > 0 && picture->getHeight() > 0;
}

// Turns a decoded image into a graphics resource. A null image or one with a zero side gives null,
// so callers can assign the result straight to the object image and a failed read then leaves the
// script without one.
std::unique_ptr<Media::ResourceBuffer> upload(const std::shared_ptr<Media::ImageBuffer>& image)
{
    if (!image || image->width == 0 || image->height == 0)
        return nullptr;
    const int options[2] = {0, 0};
    return Media::ResourceBuffer::createFromImage(image, options);
}

// The pointer is borrowed from the cache service, and null when there is no service or it has no
// image cache; callers test it before use.
Cache::ImageCache* imageCache()
{
    Cache::CacheService* caches = Cache::CacheService::Get();
    return caches ? caches->imageCache.get() : nullptr;
}

double frameRate(const Render::RenderObject& r)
{
    // The rate is a fraction, and the conversion to double comes before the division so that the
    // remainder survives: 30000 over 1001 gives about 29.97, not 29. Without a scene 30 is
    // assumed, which also keeps ownTime from dividing by zero.
    return r.scene ? double(r.scene->videoRate) / r.scene->videoScale : 30.0;
}

// The object's own time in seconds.
double ownTime(const Render::RenderObject& r)
{
    // Frames since the object's start, less the frame offset, divided by the rate: at time 100
    // with start 40, offset 0 and 30 frames per second this is 2 seconds.
    return (r.time - (r.object ? r.object->start : 0) - r.frameOffset) / frameRate(r);
}

// A rectangle of a picture from four arguments at k: x clamped to 0..width,
// y to 0..height, w to 0..width - x, h to 0..height - y.
struct Rect {
    int x, y, w, h;
};
// The position is clamped first because the limits of the size depend on it: in a picture 100
// wide, x = 80 and w = 50 give w = 20. A negative x becomes 0 without shortening w. A position on
// the far edge leaves a size of 0, so callers must test for an empty rectangle before they cut.
Rect readRect(Lua::lua_State* L, int k, uint32_t width, uint32_t height)
{
    const Lua::lua_Integer x = std::clamp<Lua::lua_Integer>(checkInteger(L, k), 0, width);
    const Lua::lua_Integer y = std::clamp<Lua::lua_Integer>(checkInteger(L, k + 1), 0, height);
    const Lua::lua_Integer w = std::clamp<Lua::lua_Integer>(checkInteger(L, k + 2), 0, width - x);
    const Lua::lua_Integer h = std::clamp<Lua::lua_Integer>(checkInteger(L, k + 3), 0, height - y);
    return {int(x), int(y), int(w), int(h)};
}

// Expects a rectangle from readRect with both sides above 0; nothing is checked again here.
std::unique_ptr<Media::ResourceBuffer> cutOut(const Media::ResourceBuffer& source, const Rect& r)
{
    auto part = std::make_unique<Media::ResourceBuffer>(r.w, r.h);
    part->copyRegion(source, r.x, r.y, r.w, r.h);
    return part;
}

using Loader = int (*)(Lua::lua_State* L, LuaInstance& run, Render::RenderObject& r, int k);

// Replaces the object image with the movie's picture at a time in seconds and returns the movie's
// length to the script. The picture and the length are fetched separately, so the length can be 0
// although a picture came, and the other way round.
int loadMovie(Lua::lua_State* L, LuaInstance& run, Render::RenderObject& r, int k)
{
    const int count = argumentCount(L);
    const std::wstring path = run.resolveScriptPath(checkString(L, k));
    const double seconds = count > k ? checkNumber(L, k + 1) : ownTime(r);
    if (count > k + 1)
        checkInteger(L, k + 2);
    Cache::ImageCache* cache = imageCache();
    // Without a cache or a picture the object image becomes null; the earlier one is not kept.
    run.objectBuffer = cache ? upload(cache->getMovieImage(path, 0, seconds)) : nullptr;
    // Stays 0 when the file cannot be opened or has no rate. Otherwise 300 frames at rate 30000
    // and scale 1001 give 300 * 1001 / 30000 = 10.01 seconds; the first factor is a double, so the
    // whole product is computed without integer overflow or truncation.
    double length = 0;
    if (Plugin::InputService* input = Plugin::InputService::Get())
        if (auto file = input->getInputFile(path, Plugin::InputService::TypeVideo))
            if (file->rate > 0)
                length = double(file->frameCount) * file->scale / file->rate;
    lua().lua_pushnumber(L, length);
    return 1;
}

// The frame's request keeps the picture in use until it ends, so that the
// next frame finds it cached whatever the cache's limit.
int loadImage(Lua::lua_State* L, LuaInstance& run, Render::RenderObject& r, int k)
{
    const std::wstring path = run.resolveScriptPath(checkString(L, k));
    Cache::ImageCache* cache = imageCache();
    run.objectBuffer = cache ? upload(cache->getImage(path, r.resourceCache)) : nullptr;
    return 0;
}

// Text laid out and drawn with the run's text state; a layout without width
// or height keeps the object image.
int loadText(Lua::lua_State* L, LuaInstance& run, Render::RenderObject& r, int k)
{
    const int count = argumentCount(L);
    const std::wstring text = System::utf8ToWide(checkString(L, k));
    const double speed = count > k ? checkNumber(L, k + 1) : 0.0;
    const double time = count > k + 1 ? checkNumber(L, k + 2) : ownTime(r);
    const ScriptTextState& state = LuaInstance::textState();
    Media::TextDraw draw;
    draw.text = text.c_str();
    draw.fontName = state.font.empty() ? Setting::Font::DefaultFamily : state.font;
    draw.size = state.size;
    // setfont stores whatever integer the script gave, so the index is limited here to the table's
    // range used: type 9 takes entry 6 and type -1 takes entry 0.
    const Effect::TextInput::Decoration& d = Effect::TextInput::Decorations[std::clamp(state.type, 0, 6)];
    draw.borderFactor = d.border;
    draw.shadowFactor = d.shadow;
    draw.roundBorder = d.round;
    draw.color = {state.color[0], state.color[1], state.color[2], state.color[3]};
    draw.color2 = {state.secondColor[0], state.secondColor[1], state.secondColor[2], state.secondColor[3]};
    draw.speed = speed;
    draw.time = time;
    // The layout must come before the block size is read, because that size decides how large the
    // picture is made.
    draw.layout(nullptr);
    const int width = draw.blockWidth(), height = draw.blockHeight();
    if (width <= 0 || height <= 0)
        return 0;
    auto picture = std::make_unique<Media::ResourceBuffer>(width, height);
    // The new picture is cleared to transparent before drawing, so that the pixels around the
    // glyphs have a defined value.
    const float clear[4] = {0, 0, 0, 0};
    picture->clearRenderTargetView(clear);
    draw.drawToBuffer(*picture);
    run.objectBuffer = std::move(picture);
    return 0;
}

// The index of the figure of that name in the figure list; -1 for none.
int findFigure(const std::wstring& name)
{
    // The comparison is exact, including case, and the first of several equal names wins. The
    // index is valid for figureList.createFigureImage.
    const Resource::ResourceService* resources = Resource::ResourceService::Get();
    if (!resources)
        return -1;
    const auto& figures = resources->figureList.figures;
    for (size_t i = 0; i < figures.size(); ++i)
        if (figures[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// A figure of the list by name, else an SVG file, drawn at size x size.
int loadFigure(Lua::lua_State* L, LuaInstance& run, Render::RenderObject&, int k)
{
    const int count = argumentCount(L);
    const std::wstring name = System::utf8ToWide(checkString(L, k));
    ColorF colour{1, 1, 1, 1};
    if (count > k) {
        // Going through 64 bits to 32 keeps the low bits of any integer, negative ones included.
        // The three low bytes are red, green and blue, so 0xFF8000 gives 1, 0.502 and 0; the top
        // byte is ignored and alpha is 1.
        const uint32_t col = static_cast<uint32_t>(static_cast<uint64_t>(checkInteger(L, k + 1)));
        colour = {((col >> 16) & 255) / 255.0f, ((col >> 8) & 255) / 255.0f, (col & 255) / 255.0f, 1};
    }
    const Lua::lua_Integer size = count > k + 1 ? checkInteger(L, k + 2) : 100;
    const double lineWidth = count > k + 2 ? checkNumber(L, k + 3) : 4000.0;
    const bool flag = count > k + 3 && lua().lua_toboolean(L, k + 4) != 0;
    // The list is searched before the disk, so a listed name hides a file of the same name. When
    // neither exists the error is raised before the reset below, and the object image is still the
    // old one.
    const int figure = findFigure(name);
    if (figure < 0 && !System::File::exists(name.c_str()))
        fail("figure not exist");
    // Reset before the size test: a size of 0 or less is not an error but leaves the script with
    // no object image.
    run.objectBuffer.reset();
    if (size <= 0)
        return 0;
    // The limit is applied to the wide integer before the cast. The other way round, a size of
    // 4294967297 would be cut to 1 instead of being limited to 16384.
    const int side = static_cast<int>(std::min<Lua::lua_Integer>(size, 16384));
    if (figure >= 0) {
        // Line width and flag apply to figures of the list alone; the SVG path below takes just
        // the size and the colour.
        run.objectBuffer = Resource::ResourceService::Get()->figureList.createFigureImage(
            figure, side, side, colour, static_cast<float>(lineWidth), flag);
        return 0;
    }
    run.objectBuffer = Media::SvgDocument::render(name.c_str(), side, side, colour, Platform::Gpu::Format::Unknown);
    if (!run.objectBuffer)
        fail("not supported figure file");
    return 0;
}

// A single-colour picture: transparent when no colour is given, opaque when one is. A width or
// height below 1 leaves no object image, and larger sides are limited to 16384 each.
int loadPlane(Lua::lua_State* L, LuaInstance& run, Render::RenderObject&, int k)
{
    const Lua::lua_Integer width = checkInteger(L, k);
    const Lua::lua_Integer height = checkInteger(L, k + 1);
    float color[4] = {0, 0, 0, 0};
    if (argumentCount(L) > k + 1) {
        const uint32_t col = static_cast<uint32_t>(static_cast<uint64_t>(checkInteger(L, k + 2)));
        color[0] = ((col >> 16) & 255) / 255.0f;
        color[1] = ((col >> 8) & 255) / 255.0f;
        color[2] = (col & 255) / 255.0f;
        color[3] = 1;
    }
    run.objectBuffer.reset();
    if (width < 1 || height < 1)
        return 0;
    auto plane = std::make_unique<Media::ResourceBuffer>(static_cast<int>(std::min<Lua::lua_Integer>(width, 16384)),
                                                         static_cast<int>(std::min<Lua::lua_Integer>(height, 16384)));
    plane->clearRenderTargetView(color);
    run.objectBuffer = std::move(plane);
    return 0;
}

// Takes no argument, one (raw), four (a rectangle) or five (a rectangle, then raw). The frame is
// copied into a new picture, so later drawing on the object image does not touch the frame. With
// no frame to read, the object image stays as it was.
int loadFramebuffer(Lua::lua_State* L, LuaInstance& run, Render::RenderObject& r, int k)
{
    System::ObjectReads::outside("the frame drawn so far");
    const int count = argumentCount(L);
    Media::RenderBuffer* frame = r.drawState.target;
    bool raw = false;
    // The flag's place depends on the number of arguments. With k = 2, two arguments in all mean
    // the second is the flag, and six mean that 2 to 5 are the rectangle and 6 is the flag; any
    // other number leaves it false.
    if (count == k)
        raw = lua().lua_toboolean(L, k) != 0;
    else if (count == k + 4)
        raw = lua().lua_toboolean(L, k + 4) != 0;
    if (!frame || !frame->getTexture())
        return 0;
    if (count >= k + 3) {
        const Rect rect = readRect(L, k, frame->getWidth(), frame->getHeight());
        // An empty rectangle is logged rather than raised: the script goes on with its previous
        // object image.
        if (rect.w == 0 || rect.h == 0) {
            logScript("invalid framebuffer range");
            return 0;
        }
        // The full copy is a temporary that lives until the end of this statement, long enough for
        // the cut.
        run.objectBuffer = cutOut(*frame->createResourceBuffer(raw), rect);
        return 0;
    }
    run.objectBuffer = frame->createResourceBuffer(raw);
    return 0;
}

// Unlike the frame, a missing temporary picture stops the script with an error. The rectangle
// follows the same rules as in loadFramebuffer.
int loadTempbuffer(Lua::lua_State* L, LuaInstance& run, Render::RenderObject& r, int k)
{
    std::shared_ptr<Media::ResourceBuffer> temporary = r.resourceCache ? r.resourceCache->findBuffer("tempbuffer") : nullptr;
    if (!temporary || temporary->empty())
        fail("tempbuffer not exist");
    if (argumentCount(L) >= k + 3) {
        const Rect rect = readRect(L, k, temporary->getWidth(), temporary->getHeight());
        if (rect.w == 0 || rect.h == 0) {
            logScript("invalid tempbuffer range");
            return 0;
        }
        run.objectBuffer = cutOut(*temporary, rect);
        return 0;
    }
    // A clone, so that drawing on the object image leaves the temporary picture unchanged for the
    // next load.
    run.objectBuffer = temporary->clone();
    return 0;
}

// Renders the object found on another layer at the current frame and takes its picture. Layers
// count from 1 for the script and from 0 in the scene. The object image is reset first, so a bad
// layer number, an empty layer or a failed render all end with none.
int loadLayer(Lua::lua_State* L, LuaInstance& run, Render::RenderObject& r, int k)
{
    const Lua::lua_Integer layer = checkInteger(L, k);
    const bool filters = argumentCount(L) > k && lua().lua_toboolean(L, k + 1) != 0;
    run.objectBuffer.reset();
    if (!r.scene || layer < 1 || layer > r.scene->layerCount())
        return 0;
    const std::shared_ptr<Edit::Object>& found =
        r.scene->findObject(static_cast<int>(layer - 1), r.frame, Effect::MediaType::Video);
    // The picture comes from the first effect's inputVideo, so an object that does not begin with
    // an input effect has nothing to load.
    if (!found || found->effects.empty() || found->effects.front()->effectType != Effect::EffectType::Input)
        return 0;
    // The other object renders on a copy of this render, as itself.
    Render::RenderObject other = r;
    // A fresh draw state keeps this object's position, scale and alpha out of the other's render;
    // the target is carried over because it is the same frame. Clearing the anchors also stops
    // setanchor calls in the other object's scripts from adding handles, since they gather none
    // without an anchor list.
    other.drawState = Render::RenderObject::DrawState{};
    other.drawState.target = r.drawState.target;
    other.anchors = nullptr;
    other.vertices.reset();
    other.objectList = std::make_shared<Render::ObjectList>(Render::ObjectList{found});
    other.resetObject(found);
    std::unique_ptr<Media::ResourceBuffer> picture = found->effects.front()->inputVideo(other);
    // Filters run when the script asked for them and the input gave a usable picture; a null or
    // empty one is never passed on.
    if (filters && usable(picture.get()))
        picture = other.applyFilterEffectsWithoutAnchor(std::move(picture), found->effects.front().get(), nullptr);
    if (usable(picture.get()))
        run.objectBuffer = picture->clone();
    return 0;
}

// Takes the worker's spare image by moving it, not copying: a second load finds nothing until the
// worker holds a new one. Without a video worker the object image is simply emptied.
int loadBefore(Lua::lua_State*, LuaInstance& run, Render::RenderObject& r, int)
{
    System::ObjectReads::outside("the picture of the object drawn before");
    run.objectBuffer.reset();
    if (r.videoWorker)
        run.objectBuffer = std::move(r.videoWorker->spareImage);
    return 0;
}

// The loader of each picture source, in the order of the vocabulary's names
// ("movie", "image", "text", "figure", "plane", "framebuffer", "tempbuffer", "layer", "before").
const Loader Loaders[] = {loadMovie, loadImage,      loadText,  loadFigure, loadPlane,
                          loadFramebuffer, loadTempbuffer, loadLayer, loadBefore};

// Names and loaders are paired by position alone, so a source added to or moved in the vocabulary
// needs the same change in Loaders. The loop ends with the shorter of the two lists, and an
// unknown name gives null.
Loader findLoader(std::string_view name)
{
    const auto& names = Vocabulary::scriptPictureSources;
    for (size_t i = 0; i < names.size() && i < std::size(Loaders); ++i)
        if (name == names[i])
            return Loaders[i];
    return nullptr;
}

bool listed(const Plugin::InputService::ExtensionMap& map, const std::wstring& extension)
{
    return map.count(extension) != 0;
}

// The source a bare argument names: an image or video file by its extension,
// else a figure (an SVG file or a figure name), else text.
std::string_view guessSource(const std::string& text)
{
    // The maps are searched by lower-case extension without its dot: "photo.PNG" is looked up as
    // "png".
    std::wstring extension = System::FileName::getExtension(System::utf8ToWide(text).c_str());
    if (!extension.empty() && extension[0] == L'.')
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), ::towlower);
    if (Plugin::InputService* input = Plugin::InputService::Get()) {
        if (listed(input->imageExtMap, extension))
            return "image";
        if (listed(input->videoExtMap, extension))
            return "movie";
    }
    // Asked after the maps, so an extension they list wins. Any name ending in svg counts as a
    // figure, even if no such file exists; loadFigure then raises the error instead of the name
    // being drawn as text.
    if (extension == L"svg" || findFigure(System::utf8ToWide(text)) >= 0)
        return "figure";
    return "text";
}

} // namespace

// load([source,] arguments...).
int load(Lua::lua_State* L)
{
    LuaInstance& run = *LuaInstance::current();
    Render::RenderObject& r = run.getRenderVideoTarget();
    const std::string first = checkString(L, 1);
    // k is the index of the loader's first argument. For load("text", "hello") the source is named
    // and k is 2; for load("hello") the source is guessed and k is 1, so that the same string is
    // read again as the argument.
    Loader loader = findLoader(first);
    int k = 2;
    if (!loader) {
        loader = findLoader(guessSource(first));
        k = 1;
        if (!loader)
            fail("invalid load type");
    }
    // The new image starts from a neutral position, scale and alpha. This happens before the
    // loader runs, so it holds even when the loader keeps the old image or raises an error. The
    // target is left alone, because loadFramebuffer and loadLayer read it.
    Render::RenderObject::DrawState& s = r.drawState;
    s.x = s.y = s.z = 0;
    s.rx = s.ry = s.rz = 0;
    s.cx = s.cy = s.cz = 0;
    s.sx = s.sy = s.sz = 1;
    s.alpha = 1;
    const int results = loader(L, run, r, k);
    // Must follow the loader, which may have replaced the object image: the script's object values
    // and the pixels read back would otherwise belong to the earlier picture.
    run.setObjValues();
    dropReadback(run);
    return results;
}

// setfont(name, size [, type [, colour 1 [, colour 2]]]).
int setfont(Lua::lua_State* L)
{
    // Changes the text state that loadText draws with later. Every argument is read before the
    // first field is written, so a bad one leaves the state whole. An omitted type or colour keeps
    // its previous value.
    ScriptTextState& text = LuaInstance::textState();
    const std::wstring font = System::utf8ToWide(checkString(L, 1));
    const float size = static_cast<float>(checkNumber(L, 2));
    const int count = argumentCount(L);
    auto color = [&](int index, float out[4]) {
        const uint32_t col = static_cast<uint32_t>(static_cast<uint64_t>(checkInteger(L, index)));
        out[0] = ((col >> 16) & 255) / 255.0f;
        out[1] = ((col >> 8) & 255) / 255.0f;
        out[2] = (col & 255) / 255.0f;
        out[3] = 1;
    };
    float first[4], second[4];
    const int type = count >= 3 ? checkInt(L, 3) : text.type;
    if (count >= 4)
        color(4, first);
    if (count >= 5)
        color(5, second);
    text.font = font;
    text.size = size;
    text.type = type;
    if (count >= 4)
        std::copy(first, first + 4, text.color);
    if (count >= 5)
        std::copy(second, second + 4, text.secondColor);
    return 0;
}

namespace {

bool isTemporary(std::string_view name)
{
    return name == "tempbuffer" || ScriptKeywords::isCacheName(name);
}

// The copy shader of the graphics device's shader list; a script error
// where no device made one (pictures then cannot exist either).
Media::PixelShader& copyShader()
{
    // fail does not return, so the reference below is never made from a null list.
    Shader::ShaderList* shaders = Shader::ShaderList::published();
    if (!shaders)
        fail("no graphics device");
    return shaders->copyShader;
}

// Draws the picture into the named temporary picture made at its size.
void copyIntoTemporary(Render::RenderObject& r, const std::string& name, Media::ResourceBuffer& source)
{
    if (!r.resourceCache)
        return;
    auto target = r.resourceCache->getOrCreate(name, static_cast<int>(source.getWidth()),
                                               static_cast<int>(source.getHeight()));
    copyShader().drawNoConstant(*target, source);
}

} // namespace

// copybuffer(destination, source) -> true when the copy was made.
int copybuffer(Lua::lua_State* L)
{
    // The source picks the branch and the destination is checked inside it. A pair that is not
    // allowed raises an error, while a source that has no picture yields false, so a script can
    // test for it.
    LuaInstance& run = *LuaInstance::current();
    Render::RenderObject& r = run.getRenderVideoTarget();
    const Lua::Api& api = lua();
    if (argumentCount(L) < 2) {
        api.lua_pushboolean(L, 0);
        return 1;
    }
    const std::string dst(ScriptKeywords::bufferName(checkString(L, 1)));
    const std::string src(ScriptKeywords::bufferName(checkString(L, 2)));
    if (src == "framebuffer" || dst == "framebuffer")
        System::ObjectReads::outside("the frame drawn so far");
    Media::RenderBuffer* frame = r.drawState.target;
    bool done = false;
    auto badPair = [&] { fail("invalid buffer type. src=%s dst=%s", src.c_str(), dst.c_str()); };
    auto intoFrame = [&](Media::ResourceBuffer& picture) {
        // The copy into the frame does not scale: a picture of 1280 x 720 for a frame of 1920 x
        // 1080 stops the script, and so does a missing frame.
        if (!frame || frame->getWidth() != picture.getWidth() || frame->getHeight() != picture.getHeight())
            fail("different buffer size. src=%s dst=%s", src.c_str(), dst.c_str());
        copyShader().copyToRenderBuffer(*frame, picture);
        // The frame's pixels have just changed, so a readback taken from its texture is out of
        // date.
        dropReadbackIfWritten(run, frame->getTexture());
    };
    if (src == "framebuffer") {
        if (dst == "object") {
            if (frame && frame->getTexture()) {
                run.objectBuffer = frame->createResourceBuffer(true);
                done = true;
            }
        } else if (isTemporary(dst)) {
            if (frame && frame->getTexture() && r.resourceCache) {
                auto target = r.resourceCache->getOrCreate(dst, static_cast<int>(frame->getWidth()),
                                                           static_cast<int>(frame->getHeight()));
                copyShader().drawFromRenderBuffer(*target, *frame);
                done = true;
            }
        } else {
            badPair();
        }
    } else if (src == "object") {
        // The pair is checked before the picture, so a wrong destination is reported even while
        // there is no object image. Copying the object to itself is refused here too.
        if (dst != "framebuffer" && !isTemporary(dst))
            badPair();
        if (usable(run.objectBuffer.get())) {
            if (dst == "framebuffer")
                intoFrame(*run.objectBuffer);
            else
                copyIntoTemporary(r, dst, *run.objectBuffer);
            done = true;
        }
    } else if (isTemporary(src)) {
        if (dst != "object" && dst != "framebuffer" && !isTemporary(dst))
            badPair();
        std::shared_ptr<Media::ResourceBuffer> found = r.resourceCache ? r.resourceCache->findBuffer(src) : nullptr;
        if (found && !found->empty()) {
            if (dst == "object")
                run.objectBuffer = found->clone();
            else if (dst == "framebuffer")
                intoFrame(*found);
            else
                copyIntoTemporary(r, dst, *found);
            done = true;
        }
    } else if (src.starts_with("image:")) {
        // An image file can go to the object image or a temporary picture, but not directly to the
        // frame.
        if (dst != "object" && !isTemporary(dst))
            badPair();
        Cache::ImageCache* cache = imageCache();
        // The 6 is the length of "image:", so "image:a.png" resolves the path "a.png".
        std::unique_ptr<Media::ResourceBuffer> picture =
            cache ? upload(cache->getImage(run.resolveScriptPath(src.substr(6)), r.resourceCache)) : nullptr;
        if (picture) {
            if (dst == "object") {
                run.objectBuffer = std::move(picture);
            } else if (r.resourceCache) {
                // The cost is the pixel count, 2073600 for 1920 x 1080, widened to 64 bits before
                // the multiplication. It is read before the next line moves the picture away. The
                // picture itself is handed over under the name, with no drawing or second copy.
                const int64_t cost = int64_t(picture->getWidth()) * picture->getHeight();
                r.resourceCache->put(dst, std::shared_ptr<Media::ResourceBuffer>(std::move(picture)), cost);
            }
            done = true;
        }
    } else {
        badPair();
    }
    // Needed for the object image alone, as the values set here describe it; other destinations
    // leave it unchanged. It also runs when nothing was copied.
    if (dst == "object") {
        run.setObjValues();
        dropReadback(run);
    }
    api.lua_pushboolean(L, done ? 1 : 0);
    return 1;
}

// clearbuffer(target [, colour]).
int clearbuffer(Lua::lua_State* L)
{
    // Fills an existing picture and never creates one: a target that has no picture is passed over
    // silently, and just an unknown name raises an error. Without a colour the fill is
    // transparent, with one it is opaque.
    LuaInstance& run = *LuaInstance::current();
    Render::RenderObject& r = run.getRenderVideoTarget();
    float color[4] = {0, 0, 0, 0};
    if (argumentCount(L) >= 2) {
        const uint32_t col = static_cast<uint32_t>(static_cast<uint64_t>(checkInteger(L, 2)));
        color[0] = ((col >> 16) & 255) / 255.0f;
        color[1] = ((col >> 8) & 255) / 255.0f;
        color[2] = (col & 255) / 255.0f;
        color[3] = 1;
    }
    const std::string target = checkString(L, 1);
    if (target == "object") {
        if (usable(run.objectBuffer.get())) {
            run.objectBuffer->clearRenderTargetView(color);
            dropReadbackIfWritten(run, run.objectBuffer->getTexture());
        }
    } else if (isTemporary(target)) {
        std::shared_ptr<Media::ResourceBuffer> found = r.resourceCache ? r.resourceCache->findBuffer(target) : nullptr;
        if (found && !found->empty())
            found->clearRenderTargetView(color);
    } else if (target == "framebuffer") {
        System::ObjectReads::outside("the frame drawn so far");
        Media::RenderBuffer* frame = r.drawState.target;
        if (frame && frame->getTexture()) {
            // The frame is cleared through the device context on its target view, and as in
            // copybuffer a readback of its texture is dropped afterwards.
            Media::Direct3DService::Get()->context->clearRenderTarget(*frame->getRenderTargetView(), color);
            dropReadbackIfWritten(run, frame->getTexture());
        }
    } else {
        fail("invalid buffer type. target=%s", target.c_str());
    }
    return 0;
}

} // namespace Plugin::ScriptFunctions
