// The script functions fed what a script may pass: the bytes become a chunk of
// calls (each under pcall) to the global and "obj" functions with numbers,
// texts, nil, booleans and nested tables as arguments, run as an effect script
// on an object in either engine. Keywords, layer targets, option tables, quad
// and number tables and buffer names are all read from script values here; a
// script error is a normal outcome, anything else a finding. As in the
// program, the graphics device (the software driver) and the shader and state
// lists exist, and the render has a small frame and its temporary pictures, so
// the buffer, pixel and drawing functions do their work.
#include "core/setting_service.h"
#include "effect/effect_service.h"
#include "effect/script_service.h"
#include "effects/objects/script_effect_kinds.h"
#include "media/direct2d_service.h"
#include "media/direct3d_service.h"
#include "media/image_service.h"
#include "media/render_buffer.h"
#include "media/resource_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/render_object.h"
#include "render/resource_cache.h"
#include "script/lua_script.h"
#include "tests/fuzz/fuzz_services.h"
#include "tests/fuzz/fuzz_target.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

const char* const Functions[] = {
    "OR", "AND", "XOR", "SHIFT", "RGB", "HSV", "rotation", "obj.interpolation", "obj.getvalue", "obj.getoption",
    "obj.setoption", "obj.effect", "obj.getpixel", "obj.putpixel", "obj.copypixel", "obj.pixeloption",
    "obj.pixelshader", "obj.computeshader", "obj.copybuffer", "obj.clearbuffer", "obj.draw", "obj.drawpoly",
    "obj.setfont", "obj.getpoint", "obj.setanchor", "obj.getaudio", "obj.load",
};

const char* const Texts[] = {
    "'layer2.x'", "'layer .y'", "'layer99999999999999999999.x'", "'time'", "'zoom'", "'aspect'", "'0'", "'1e309'",
    "'blend'", "'alpha_sub'", "'camera_param'", "'drawtarget'", "'tmp'", "'frm'", "'object'", "'cache:a'",
    "'image:none.png'", "'rgb'", "'yc'", "'get'", "'put'", "'script_name'", "'track_mode'", "'sampler'", "'loop'",
    "'xyz'", "'inout'", "'color'", "'line'", "'loop'", "'track'", "'audiobuffer'", "'spectrum'", "'fourier'", "''",
    "'\\0x'", "'ぼかし'", "'plane'", "'tempbuffer'", "'framebuffer'", "'layer'", "'figure'", "'四角形'",
};

class Chunk {
public:
    explicit Chunk(Fuzz::Input& in) : in_(in) {}

    std::string value(int depth)
    {
        const uint8_t b = in_.byte();
        switch (b % 8) {
        case 0: return "nil";
        case 1: return std::to_string(static_cast<int32_t>(in_.u32()));
        case 2: return std::to_string(static_cast<int8_t>(in_.byte())) + "." + std::to_string(in_.byte());
        case 3: return Texts[in_.byte() % std::size(Texts)];
        case 4: return b & 8 ? "true" : "false";
        case 5: return b & 8 ? "1/0" : "-(0/0)";
        default: {
            if (depth > 2)
                return "{}";
            std::string t = "{";
            const int n = in_.byte() % 44;
            for (int i = 0; i < n && in_.restSize(); ++i)
                t += value(depth + 1) + ",";
            return t + "}";
        }
        }
    }

    std::string build()
    {
        std::string text;
        while (in_.restSize() > 0 && text.size() < 20000) {
            text += "pcall(";
            text += Functions[in_.byte() % std::size(Functions)];
            const int n = in_.byte() % 24;
            for (int i = 0; i < n && in_.restSize(); ++i)
                text += ", " + value(0);
            text += ")\n";
        }
        return text;
    }

private:
    Fuzz::Input& in_;
};

// The software driver, where no driver was chosen: the machines that fuzz have
// no graphics hardware.
bool softwareDriver()
{
    if (!std::getenv("VK_ICD_FILENAMES"))
        for (const char* icd : {"/usr/share/vulkan/icd.d/lvp_icd.x86_64.json",
                                "/usr/share/vulkan/icd.d/lvp_icd.aarch64.json", "/usr/share/vulkan/icd.d/lvp_icd.json"})
            if (::access(icd, R_OK) == 0)
                return ::setenv("VK_ICD_FILENAMES", icd, 1) == 0;
    return true;
}

} // namespace

FUZZ_TARGET(script_calls)
{
    static const bool driver = softwareDriver();
    (void)driver;
    // In the program's start-up order: the resource service publishes the shader
    // and state lists of the device.
    Fuzz::startServices<Setting::SettingService, Media::ImageService, Media::Direct2DService, Media::Direct3DService,
                        Resource::ResourceService, Effect::EffectService, Plugin::ScriptService>([] {
        Plugin::ScriptService::Get()->registerPlugin<Plugin::LuaScript>();
        Plugin::ScriptService::Get()->registerPlugin<Plugin::LuaJitScript>();
    });
    Fuzz::Input in(data, size);
    const char* engine = in.byte() & 1 ? "luaJIT" : "lua";
    Chunk chunk(in);
    const std::string text = chunk.build();

    Edit::Scene scene(1, 0);
    scene.width = 64;
    scene.height = 48;
    auto object = scene.addObject(1, 0, 99);
    Render::RenderObject render;
    render.scene = &scene;
    render.frame = 5;
    render.time = 5;
    render.resetObject(object);
    render.objectList = std::make_shared<Render::ObjectList>(Render::ObjectList{object});
    Media::RenderBuffer frame(Media::Direct3DService::Get()->PixelFormat);
    frame.createTexture2D(scene.width, scene.height);
    render.drawState.target = &frame;
    Render::ResourceCache temporaries(int64_t{1} << 22);
    render.resourceCache = &temporaries;

    auto prototype = std::make_shared<Effect::ScriptFilter>(L"");
    prototype->createCommonResource();
    prototype->setScriptSection({L"fuzz", "--track0:A,0,100,10\n--value@list:List,{1,2,3}\n"}, L"/scripts", nullptr,
                                engine);
    auto effect = std::dynamic_pointer_cast<Effect::ScriptFilter>(prototype->create());
    effect->shareResource(*prototype);
    object->effects.push_back(effect);
    try {
        auto run = effect->getScript()->engine->createEffectInstance(*effect, render);
        run->executeEffect(text);
    } catch (const std::exception&) {
        // A failed run is an answer.
    }
    object->effects.clear();
}
