// Pixel formats and the platform's state enumerations in Vulkan terms.
#include "platform/gpu/vulkan_private.h"

#include <stdexcept>

namespace Platform::Gpu {

namespace {
// The last failure of a creation call on this thread, for failureText.
struct Failure {
    // A thread that has recorded no failure holds Ok and an empty text, so failureText falls back
    // to its general sentences there.
    int32_t code = Ok;
    std::string text;
};
// Kept per thread, so creation calls on several threads need no lock and cannot mix up their
// texts. In return, the text has to be asked for on the thread where the call failed. Later
// successes do not clear it.
thread_local Failure lastFailure;
} // namespace

// Returns string literals, so the pointer stays valid and nothing is allocated. A code missing
// from the list reads as VK_ERROR_UNKNOWN, whatever its number was.
const char* resultName(VkResult r)
{
    switch (r) {
    case VK_SUCCESS: return "VK_SUCCESS";
    case VK_NOT_READY: return "VK_NOT_READY";
    case VK_TIMEOUT: return "VK_TIMEOUT";
    case VK_INCOMPLETE: return "VK_INCOMPLETE";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED: return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_TOO_MANY_OBJECTS: return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_FRAGMENTED_POOL: return "VK_ERROR_FRAGMENTED_POOL";
    case VK_ERROR_OUT_OF_POOL_MEMORY: return "VK_ERROR_OUT_OF_POOL_MEMORY";
    case VK_ERROR_INVALID_EXTERNAL_HANDLE: return "VK_ERROR_INVALID_EXTERNAL_HANDLE";
    case VK_ERROR_FRAGMENTATION: return "VK_ERROR_FRAGMENTATION";
    case VK_ERROR_INVALID_SHADER_NV: return "VK_ERROR_INVALID_SHADER_NV";
    default: return "VK_ERROR_UNKNOWN";
    }
}

// For failures found without a Vulkan result, such as no fitting memory type. Handing the code
// back lets a caller record and return in one statement.
int32_t fail(int32_t code, const char* why)
{
    lastFailure = {code, why};
    return code;
}

// Folds Vulkan's results into the platform's few codes and keeps the exact one as text.
// VK_ERROR_OUT_OF_DEVICE_MEMORY from vkAllocateMemory returns ErrorOutOfMemory and records
// "vkAllocateMemory() returned VK_ERROR_OUT_OF_DEVICE_MEMORY".
int32_t toResult(VkResult r, const char* call)
{
    int32_t code = Ok;
    switch (r) {
    // Leaves before the record is written, so a success keeps the text of an earlier failure.
    case VK_SUCCESS: return Ok;
    case VK_ERROR_OUT_OF_HOST_MEMORY:
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
    case VK_ERROR_TOO_MANY_OBJECTS: code = ErrorOutOfMemory; break;
    case VK_ERROR_DEVICE_LOST: code = ErrorDeviceRemoved; break;
    case VK_ERROR_FORMAT_NOT_SUPPORTED:
    case VK_ERROR_FEATURE_NOT_PRESENT:
    case VK_ERROR_EXTENSION_NOT_PRESENT:
    case VK_ERROR_LAYER_NOT_PRESENT:
    case VK_ERROR_INCOMPATIBLE_DRIVER: code = ErrorUnsupported; break;
    case VK_ERROR_INITIALIZATION_FAILED: code = ErrorNotFound; break;
    // Statuses that Vulkan does not count as errors, such as VK_NOT_READY, VK_TIMEOUT and
    // VK_INCOMPLETE, land here too and become failures.
    default: code = ErrorFail; break;
    }
    lastFailure = {code, std::string(call) + "() returned " + resultName(r)};
    return code;
}

std::string failureText(int32_t result)
{
    if (result >= 0)
        return "no failure";
    // The record is matched by code alone. A result that came from another thread, or whose record
    // was replaced by a failure with a different code, gets the general sentence below.
    if (lastFailure.code == result && !lastFailure.text.empty())
        return lastFailure.text;
    switch (result) {
    case ErrorInvalidArg: return "invalid argument";
    case ErrorOutOfMemory: return "out of memory";
    case ErrorUnsupported: return "not supported by the graphics device";
    case ErrorDeviceRemoved: return "the graphics device was lost";
    case ErrorNotFound: return "no graphics device found";
    default: return "the graphics device failed";
    }
}

// For callers that report by exception instead of a code. It does not touch lastFailure, and
// anything but VK_SUCCESS throws, including non-error statuses.
void check(VkResult r, const char* what)
{
    if (r != VK_SUCCESS)
        throw std::runtime_error(std::string(what) + "() returned " + resultName(r));
}

// The Vulkan column of the format table: formats Vulkan lacks are held in
// another (A8 as R8, packed 4:2:2 as RGBA8 of half width, X8 as A8). Formats
// with no texture form have none.
VkFormat vkFormat(Format format)
{
    switch (format) {
    case Format::R32G32B32A32Float: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case Format::R16G16B16A16Float: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case Format::R16G16B16A16Unorm: return VK_FORMAT_R16G16B16A16_UNORM;
    case Format::R16G16B16A16Snorm: return VK_FORMAT_R16G16B16A16_SNORM;
    case Format::R8G8B8A8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case Format::R32Float: return VK_FORMAT_R32_SFLOAT;
    case Format::A8Unorm: return VK_FORMAT_R8_UNORM;
    case Format::G8R8G8B8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case Format::B8G8R8A8Unorm:
    case Format::B8G8R8X8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
    default: return VK_FORMAT_UNDEFINED;
    }
}

// Undoes, for sampled reads, the substitutions vkFormat makes. Vulkan applies the mapping to
// sampling only, not to attachment writes, which is why blendFactor has to treat alpha-only
// targets separately.
VkComponentMapping readSwizzle(Format format)
{
    constexpr VkComponentSwizzle Same = VK_COMPONENT_SWIZZLE_IDENTITY;
    const FormatInfo fi = formatInfo(format);
    if (fi.alphaOnly) // stored in red, read as (0, 0, 0, a)
        return {VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_R};
    // The stored fourth channel has no meaning here, so reads give 1 whatever it holds.
    if (fi.opaqueAlpha)
        return {Same, Same, Same, VK_COMPONENT_SWIZZLE_ONE};
    return {Same, Same, Same, Same};
}

// Width in stored texels, rounded up so that an odd last pixel still has a texel: with blocks of
// 2, 1919 gives (1919 + 1) / 2 = 960, and 1920 gives 960 as well. A block width of 0 or 1 returns
// the width unchanged and never divides.
uint32_t texelWidth(Format format, uint32_t width)
{
    const uint32_t block = formatInfo(format).blockWidth;
    return block > 1 ? (width + block - 1) / block : width;
}

// Values without a case, 12 and 13 among them, give ONE. Only factors that read the target or the
// constant depend on alphaTarget.
VkBlendFactor blendFactor(uint8_t f, bool alphaTarget)
{
    switch (f) {
    case 1: return VK_BLEND_FACTOR_ZERO;
    case 2: return VK_BLEND_FACTOR_ONE;
    case 3: return VK_BLEND_FACTOR_SRC_COLOR;
    case 4: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case 5: return VK_BLEND_FACTOR_SRC_ALPHA;
    case 6: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    // An alpha-only target keeps its alpha in red.
    case 7: return alphaTarget ? VK_BLEND_FACTOR_DST_COLOR : VK_BLEND_FACTOR_DST_ALPHA;
    case 8: return alphaTarget ? VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR : VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case 9: return VK_BLEND_FACTOR_DST_COLOR;
    case 10: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case 11: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    // The alpha of such a target is blended in the red channel, where the colour factor would
    // supply the constant's red. With a constant of (0.2, 0.4, 0.6, 0.5) the blend needs 0.5, not
    // 0.2.
    case 14: return alphaTarget ? VK_BLEND_FACTOR_CONSTANT_ALPHA : VK_BLEND_FACTOR_CONSTANT_COLOR;
    case 15: return alphaTarget ? VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA : VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    // The SRC1 factors read the pixel shader's second colour output, which needs the device's
    // dual-source blending feature.
    case 16: return VK_BLEND_FACTOR_SRC1_COLOR;
    case 17: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case 18: return VK_BLEND_FACTOR_SRC1_ALPHA;
    case 19: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
    default: return VK_BLEND_FACTOR_ONE;
    }
}

VkBlendOp blendOp(uint8_t op)
{
    switch (op) {
    case 2: return VK_BLEND_OP_SUBTRACT;
    case 3: return VK_BLEND_OP_REVERSE_SUBTRACT;
    // Vulkan ignores both blend factors for minimum and maximum.
    case 4: return VK_BLEND_OP_MIN;
    case 5: return VK_BLEND_OP_MAX;
    default: return VK_BLEND_OP_ADD;
    }
}

VkSamplerAddressMode addressMode(uint8_t a)
{
    switch (a) {
    case 1: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case 2: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case 4: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    // This mode needs the mirror-clamp-to-edge feature or extension enabled on the device.
    case 5: return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    default: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    }
}

VkPrimitiveTopology topologyOf(uint32_t t)
{
    switch (t) {
    case Topology::PointList: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case Topology::LineList: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case Topology::LineStrip: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case Topology::TriangleStrip: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    }
}

// The format's numeric value is the index into the tables, so their order must follow the
// enumeration: value 3 with UInt32 gives VK_FORMAT_R32G32B32_UINT.
VkFormat attributeFormat(const VertexAttribute& a)
{
    static const VkFormat floats[] = {VK_FORMAT_UNDEFINED, VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32G32_SFLOAT,
                                      VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT};
    static const VkFormat sints[] = {VK_FORMAT_UNDEFINED, VK_FORMAT_R32_SINT, VK_FORMAT_R32G32_SINT,
                                     VK_FORMAT_R32G32B32_SINT, VK_FORMAT_R32G32B32A32_SINT};
    static const VkFormat uints[] = {VK_FORMAT_UNDEFINED, VK_FORMAT_R32_UINT, VK_FORMAT_R32G32_UINT,
                                     VK_FORMAT_R32G32B32_UINT, VK_FORMAT_R32G32B32A32_UINT};
    size_t i = static_cast<size_t>(a.format);
    // One check serves the three tables because they have equal length; a longer enumeration has
    // to extend all of them.
    if (i >= std::size(floats))
        return VK_FORMAT_UNDEFINED;
    if (a.type == ComponentType::SInt32)
        return sints[i];
    if (a.type == ComponentType::UInt32)
        return uints[i];
    // Every component type other than the two integer ones is read as 32-bit float.
    return floats[i];
}

} // namespace Platform::Gpu
