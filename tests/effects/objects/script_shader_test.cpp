// Shader blocks in script texts, compiled on the software driver: names,
// stages, failures that end the list, the first of two names, includes beside
// the script and a reload.
#include "core/text.h"
#include "effect/script_service.h"
#include "effects/objects/script_effect_kinds.h"
#include "media/pixel_shader.h"
#include "media/resource_buffer.h"
#include "platform/os/folder.h"
#include "script/lua_script.h"
#include "tests/media/gpu_fixture.h"
#include "tests/support/test_support.h"

using namespace Effect;
using TestKit::Pixel;

namespace {

// A pixel shader named name that fills with the colour (r, g, b).
std::string fill(const std::string& opener, const std::string& name, const char* colour)
{
    // The opener comes without its colon, and colour holds just the three components; alpha 1 is
    // added here. fill("--[[pixelshader@a", "a", "1, 0, 0") gives a closed block whose entry
    // function a returns opaque red.
    return opener + ":\nfloat4 " + name + "(float4 p : SV_Position) : SV_Target { return float4(" + colour +
           ", 1); }\n]]\n";
}

class ScriptShaders : public TestKit::GpuFixture {
protected:
    // The base comes first, then the engine is registered, so that script() can be called from the
    // first line of a test.
    void SetUp() override
    {
        GpuFixture::SetUp();
        engines.acquire<Plugin::ScriptService>()->registerPlugin<Plugin::LuaJitScript>();
    }
    // The reverse of SetUp: the effects with their compiled shaders go first, then the engines,
    // and the base fixture last.
    void TearDown() override
    {
        effects.clear();
        engines.releaseAll();
        GpuFixture::TearDown();
    }

    // The common resource must exist before the section is set on it. The returned reference stays
    // usable until TearDown because effects holds the effect that owns it, so a test may build
    // several scripts side by side.
    ScriptEffect::CommonResource& script(const std::string& text, const std::wstring& folder = L"/scripts")
    {
        auto effect = std::make_shared<ScriptFilter>(L"");
        effect->createCommonResource();
        effect->setScriptSection({L"shaders", text}, folder, nullptr, nullptr);
        effects.push_back(effect);
        return *effect->getCommonResource();
    }

    // The colour the pixel shader fills a 2 x 2 picture with.
    Pixel colourOf(Media::PixelShader& shader)
    {
        // Index 3 is the last of the four pixels; one is enough, since the test shaders give every
        // pixel the same colour.
        auto picture = target(2, 2);
        shader.drawGenerate(*picture, nullptr);
        return download(*picture)[3];
    }

    System::ServiceStack engines;
    std::vector<std::shared_ptr<ScriptEffect>> effects;
};

} // namespace

TEST_F(ScriptShaders, BlocksAreFoundByNameAndStage)
{
    TestKit::LogCapture log;
    // Three forms of opener in one text: blanks around the name, no name at all (the block is then
    // found as "pixelshader"), and a compute block. The plain script line between the blocks must
    // not end the search.
    auto& common = script("--[[pixelshader@ red :\nfloat4 red(float4 p : SV_Position) : SV_Target"
                          " { return float4(1, 0, 0, 1); }\n]]\nobj.draw()\n" +
                          fill("--[[pixelshader", "pixelshader", "0, 0, 1") +
                          "--[[computeshader@grow:\nRWTexture2D<float4> o : register(u0);\n"
                          "[numthreads(8, 8, 1)] void grow(uint3 id : SV_DispatchThreadID) { o[id.xy] = 1; }\n]]\n");
    auto red = common.getPixelShader("red");
    ASSERT_TRUE(red);
    EXPECT_EQ(colourOf(*red), (Pixel{1, 0, 0, 1}));
    auto plain = common.getPixelShader("pixelshader");
    ASSERT_TRUE(plain);
    EXPECT_EQ(colourOf(*plain), (Pixel{0, 0, 1, 1}));
    EXPECT_TRUE(common.getComputeShader("grow"));
    // The stage is part of the lookup: a name known to one stage is not found through the other.
    EXPECT_FALSE(common.getComputeShader("red"));
    EXPECT_FALSE(common.getPixelShader("grow"));
    EXPECT_FALSE(common.getPixelShader("blue"));
    EXPECT_EQ(common.getPixelShader("red"), red); // compiled once
    // Asking for an unknown name or the wrong stage gives null without a warning.
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.rfind("WARN", 0), std::string::npos) << line;
}

TEST_F(ScriptShaders, ACompileErrorEndsTheListAndTheFirstOfANameStays)
{
    TestKit::LogCapture log;
    // The middle block lacks its closing brace and fails to compile. Block c is sound by itself,
    // so its absence shows that the list ended at main, while a, compiled before it, stays.
    auto& common = script(fill("--[[pixelshader@a", "a", "1, 0, 0") + "--[[pixelshader@main:\nfloat main(float){\n]]\n" +
                          fill("--[[pixelshader@c", "c", "0, 1, 0"));
    EXPECT_TRUE(common.getPixelShader("a"));
    EXPECT_FALSE(common.getPixelShader("main"));
    EXPECT_FALSE(common.getPixelShader("c"));
    EXPECT_TRUE(log.contains("WARN|Effect::ScriptEffect::CommonResource::createShaderList|script shader load faild "
                             "[shaders]\nPlatform::Gpu::compileHlsl() failed"));
    // The compiler's message names the source as folder, section and block joined: /scripts,
    // shaders and main.
    EXPECT_TRUE(log.contains("/scripts/shaders.main"));

    // Both blocks are valid and differ in colour, so red rather than green tells which one was
    // kept.
    auto& twice = script(fill("--[[pixelshader@x", "x", "1, 0, 0") + fill("--[[pixelshader@x", "x", "0, 1, 0"));
    EXPECT_EQ(colourOf(*twice.getPixelShader("x")), (Pixel{1, 0, 0, 1}));

    // A block with nothing between ":" and "]]", or without "]]", ends the list.
    auto& empty = script("--[[pixelshader@e:]]\n" + fill("--[[pixelshader@f", "f", "1, 1, 1"));
    EXPECT_FALSE(empty.getPixelShader("f"));
}

TEST_F(ScriptShaders, IncludesLieBesideTheScriptAndAReloadCompilesAgain)
{
    const std::string folder = TestKit::tempDir() + "/shader scripts";
    Platform::Os::createFolders(folder);
    TestKit::writeFile(folder + "/colour.hlsli", "#define COLOUR float4(0, 1, 0, 1)\n");
    const std::string block = "--[[pixelshader@inc:\n#include \"colour.hlsli\"\n"
                              "float4 inc(float4 p : SV_Position) : SV_Target { return COLOUR; }\n]]\n";
    auto effect = std::make_shared<ScriptFilter>(L"");
    effect->createCommonResource();
    // Built by hand instead of through script(), because the reload below is called on the effect
    // itself.
    effect->setScriptSection({L"inc", block}, System::fromLocalPath(folder), nullptr, nullptr);
    effects.push_back(effect);
    auto& common = *effect->getCommonResource();
    ASSERT_TRUE(common.getPixelShader("inc"));
    EXPECT_EQ(colourOf(*common.getPixelShader("inc")), (Pixel{0, 1, 0, 1}));

    // The new text keeps the block's name but drops the include and changes the colour, so magenta
    // can come only from a fresh compile. The common resource taken before the reload is asked
    // again.
    effect->reloadScriptSection({L"inc", fill("--[[pixelshader@inc", "inc", "1, 0, 1")});
    ASSERT_TRUE(common.getPixelShader("inc"));
    EXPECT_EQ(colourOf(*common.getPixelShader("inc")), (Pixel{1, 0, 1, 1}));
}
