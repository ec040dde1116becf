// The shader compiler and the reflection of compiled modules: a source that
// ends the compiler, includes read by the calling process, and malformed
// modules refused instead of read past.
#include "platform/gpu/gpu.h"
#include "platform/gpu/hlsl_compiler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Platform::Gpu;

TEST(HlslCompiler, SourceThatCrashesTheCompilerIsACompileError)
{
    // Malformed HLSL that ends the compiler: the compile fails with a log that
    // says so, and the next compile works as before.
    for (const char* source : {"float main(float){", "float4 main(float4 p : SV_Position) : SV_Target { return p"}) {
        SCOPED_TRACE(source);
        CompileResult r = compileHlsl(source, "user.hlsl", "main", Stage::Pixel, nullptr);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.spirv.empty());
        EXPECT_NE(r.log.find("user.hlsl"), std::string::npos) << r.log;
    }
    CompileResult good = compileHlsl("float4 main(float4 p : SV_Position) : SV_Target { return p; }", "good.hlsl",
                                     "main", Stage::Pixel, nullptr);
    EXPECT_TRUE(good.ok) << good.log;
    EXPECT_FALSE(good.spirv.empty());
}

TEST(HlslCompiler, IncludesAreReadByTheCallingProcess)
{
    std::vector<std::pair<std::string, std::string>> asked;
    IncludeReader reader = [&](const std::string& name, const std::string& includer, std::string& text) {
        asked.emplace_back(name, includer);
        if (name != "colour.hlsli")
            return false;
        text = "float4 colour() { return float4(0, 1, 0, 1); }\n";
        return true;
    };
    CompileResult r = compileHlsl("#include \"colour.hlsli\"\nfloat4 main(float4 p : SV_Position) : SV_Target { return colour(); }",
                                  "/shaders/main.hlsl", "main", Stage::Pixel, reader);
    EXPECT_TRUE(r.ok) << r.log;
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, "colour.hlsli");
    EXPECT_EQ(asked[0].second, "/shaders/main.hlsl");
    CompileResult missing = compileHlsl("#include \"absent.hlsli\"\nfloat4 main() : SV_Target { return 0; }", "m.hlsl",
                                        "main", Stage::Pixel, reader);
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.log.find("absent.hlsli"), std::string::npos) << missing.log;
}

namespace {
// One instruction: the opcode and word count, then the operands, then a
// literal string when given (nul-terminated, padded to whole words).
std::vector<uint32_t> instruction(uint32_t op, std::vector<uint32_t> operands, const std::string& text = {})
{
    if (!text.empty()) {
        std::string bytes = text;
        bytes.resize((text.size() / 4 + 1) * 4, '\0');
        for (size_t i = 0; i < bytes.size(); i += 4) {
            uint32_t w;
            std::memcpy(&w, bytes.data() + i, 4);
            operands.push_back(w);
        }
    }
    std::vector<uint32_t> words{(uint32_t(operands.size() + 1) << 16) | op};
    words.insert(words.end(), operands.begin(), operands.end());
    return words;
}
} // namespace

TEST(SpirvReflection, MalformedModulesAreRefusedInsteadOfReadPast)
{
    CompileResult vs = compileHlsl("float4 main(float4 p : POSITION, float2 uv : TEXCOORD1) : SV_Position { return p + uv.x; }",
                                   "vs", "main", Stage::Vertex, nullptr);
    ASSERT_TRUE(vs.ok) << vs.log;
    ShaderInfo info;
    ASSERT_TRUE(reflectShader(vs.spirv.data(), vs.spirv.size(), info));

    // An instruction whose word count leaves out an operand that is read,
    // last in the module so that the missing word lies past its end.
    const std::vector<std::pair<const char*, std::vector<uint32_t>>> shortened = {
        {"OpExecutionMode LocalSize", instruction(16, {1, 17, 8, 8})},
        {"OpTypeInt", instruction(21, {900, 32})},
        {"OpTypeVector", instruction(23, {900, 1})},
        {"OpTypeImage", instruction(25, {900, 1, 1, 0, 0, 0, 2})},
        {"OpTypePointer", instruction(32, {900, 1})},
        {"OpVariable", instruction(59, {900, 901})},
        {"OpDecorate Location", instruction(71, {900, 30})},
        {"OpDecorateString", instruction(5632, {900, 5635})},
        {"OpSpecConstant", instruction(50, {900, 901})},
        {"empty instruction", {0u}},
        {"word count past the end", {(9u << 16) | 25u, 900, 1}},
    };
    for (const auto& [what, extra] : shortened) {
        SCOPED_TRACE(what);
        std::vector<uint32_t> words = vs.spirv;
        words.insert(words.end(), extra.begin(), extra.end());
        EXPECT_FALSE(reflectShader(words.data(), words.size(), info));
    }

    // The semantic's index must fit 32 bits: the largest does, one more fails.
    auto withSemantic = [&](const std::string& semantic) {
        std::vector<uint32_t> words(vs.spirv.begin(), vs.spirv.begin() + 5);
        for (size_t i = 5; i < vs.spirv.size();) {
            const uint32_t length = vs.spirv[i] >> 16;
            std::vector<uint32_t> one(vs.spirv.begin() + i, vs.spirv.begin() + i + length);
            if ((one[0] & 0xFFFF) == 5632 && one[2] == 5635 &&
                std::string(reinterpret_cast<const char*>(&one[3])).rfind("TEXCOORD", 0) == 0)
                one = instruction(5632, {one[1], 5635}, semantic);
            words.insert(words.end(), one.begin(), one.end());
            i += length;
        }
        return words;
    };
    std::vector<uint32_t> largest = withSemantic("TEXCOORD4294967295");
    ASSERT_TRUE(reflectShader(largest.data(), largest.size(), info));
    ASSERT_EQ(info.inputs.size(), 2u);
    EXPECT_EQ(info.inputs[1].semantic, "TEXCOORD");
    EXPECT_EQ(info.inputs[1].semanticIndex, 4294967295u);
    for (const char* tooLarge : {"TEXCOORD4294967296", "TEXCOORD99999999999999999999999999"}) {
        std::vector<uint32_t> words = withSemantic(tooLarge);
        EXPECT_FALSE(reflectShader(words.data(), words.size(), info)) << tooLarge;
    }
}
