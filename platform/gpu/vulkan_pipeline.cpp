// Pipelines, built on first use and kept by what they were built for, the
// shader module variants they need, and the pipeline cache file that lets a
// second start take them from the driver's cache instead of building them.
#include "platform/gpu/spirv.h"
#include "platform/gpu/vulkan_private.h"
#include "platform/os/file.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace Platform::Gpu {

// Turns a byte-comparable state key plus the currently bound shaders into Vulkan pipelines.
// graphicsPipeline and computePipeline look the key up in pipelines_, and on a miss ask
// VulkanShader for a module, fill in the create info and hand it to createPipeline, which builds,
// stores and counts the result. Both go through the device's single VkPipelineCache, which
// loadPipelineCache has to set up before the first build and savePipelineCache writes out. Modules
// and pipelines that are no longer wanted go to the device's retire queue instead of being
// destroyed on the spot.
PipelineKey::PipelineKey()
{
    // Equality and hash read the raw bytes, so padding must start out as zero too; member
    // initialisers alone would leave it undefined and let equal keys differ.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    samples = 1;
}

// Compares padding along with the fields, which works because the constructor zeroes the whole
// object. A field added later takes part without a change here.
bool PipelineKey::operator==(const PipelineKey& o) const
{
    return std::memcmp(this, &o, sizeof(*this)) == 0;
}

// Hashes the same bytes operator== compares, so equal keys always land in the same bucket.
size_t PipelineKeyHash::operator()(const PipelineKey& k) const
{
    return static_cast<size_t>(Os::fnv1aBytes(&k, sizeof(k)));
}

namespace {
VkShaderModule createModule(VkDevice device, const std::vector<uint32_t>& words)
{
    VkShaderModule module = VK_NULL_HANDLE;
    // codeSize counts bytes while the vector counts 32-bit words: 300 words give 1200. Vulkan
    // reads the code during the call only, so callers may pass a temporary vector.
    const VkShaderModuleCreateInfo mi{
        .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
        .codeSize = words.size() * 4,
        .pCode = words.data(),
    };
    check(vkCreateShaderModule(device, &mi, nullptr, &module), "vkCreateShaderModule");
    return module;
}

// The specialisation constants a shader declares, with their values.
struct SpecData {
    VkSpecializationMapEntry entries[2];
    uint32_t values[2];
    // Points into entries and values of this same object, so a filled SpecData must not be copied
    // or moved, and must outlive the pipeline creation that reads it.
    VkSpecializationInfo info;
    // Packs only the constants named in mask, without gaps. With both bits set the offsets are 0
    // and 4 and the data size is 8; with only SpecPackedSources set, its value sits at offset 0
    // and the size is 4.
    void fill(uint32_t mask, uint32_t alphaTarget, uint32_t packed)
    {
        uint32_t n = 0;
        if (mask & (1u << SpecAlphaTarget)) {
            entries[n] = {SpecAlphaTarget, n * 4, 4};
            values[n++] = alphaTarget;
        }
        if (mask & (1u << SpecPackedSources)) {
            entries[n] = {SpecPackedSources, n * 4, 4};
            values[n++] = packed;
        }
        info = {n, entries, n * 4, values};
    }
    // Gives null when the shader declares neither constant, which Vulkan takes as no
    // specialisation. Call fill first, since info has no value before it.
    const VkSpecializationInfo* get() const { return info.mapEntryCount ? &info : nullptr; }
};

// The first 32 bytes of cache data name the device it was made by.
struct CacheHeader {
    uint32_t headerSize;
    uint32_t headerVersion;
    uint32_t vendorID;
    uint32_t deviceID;
    // VK_UUID_SIZE is 16, so the fields add up to 32 bytes with no padding and the struct can be
    // filled by a plain memcpy.
    uint8_t uuid[VK_UUID_SIZE];
};
// 256 shifted left by 20 is 268,435,456 bytes, or 256 MiB.
constexpr size_t MaxCacheFileBytes = 256u << 20;
} // namespace

// Retires the plain module and each variant built from it, then reports the id, the same kind of
// id that pipeline keys hold and purgeShader matches on.
VulkanShader::~VulkanShader()
{
    Garbage g;
    g.module = plain;
    device.retire(std::move(g));
    for (auto& v : variants_) {
        Garbage d;
        d.module = v.second;
        device.retire(std::move(d));
    }
    device.shaderDestroyed(id_);
}

// Returns the module for a set of storage image formats, packed one byte per slot, building each
// combination once. The shader keeps ownership of what it returns.
VkShaderModule VulkanShader::module(uint64_t storageFormats, bool secondSource)
{
    if (storageFormats == 0 && !secondSource)
        return plain;
    // Bit 63 marks the second-source variant within the same map key. It is also the top bit of
    // slot 7's byte, so the variants stay apart as long as that slot's format is below 128.
    const uint64_t variant = storageFormats ^ (secondSource ? 1ull << 63 : 0);
    auto found = variants_.find(variant);
    if (found != variants_.end())
        return found->second;
    std::vector<uint32_t> patched = words;
    // Each pair gives a slot and the index of the word holding its format. For storageFormats
    // 0x2500, slot 1 yields 0x25 and slot 0 yields 0, which leaves that word as the shader had it.
    for (auto [slot, word] : storageFormatWords) {
        const auto format = static_cast<uint32_t>((storageFormats >> (8 * slot)) & 0xFF);
        if (format && word < patched.size())
            patched[word] = format;
    }
    // The word indices above refer to the original words, so the formats are patched in before
    // this rewrite produces a new list.
    if (secondSource)
        patched = Spirv::withSecondSource(patched);
    VkShaderModule m = createModule(device.device, patched);
    variants_.emplace(variant, m);
    return m;
}

// Expects that the caller has already missed in pipelines_, as emplace would keep an older entry.
// createInfo must point to the struct that matches the compute flag, because it is cast without a
// check.
VkPipeline VulkanContext::createPipeline(const PipelineKey& key, const void* createInfo, bool compute)
{
    VkPipelineCreationFeedback feedback{};
    VkPipelineCreationFeedbackCreateInfo feedbackInfo{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO,
        .pPipelineCreationFeedback = &feedback,
    };
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (compute) {
        // A copy is changed so the caller's const struct stays as it was. The feedback struct goes
        // to the front of the pNext chain and the caller's own chain follows it.
        VkComputePipelineCreateInfo ci = *static_cast<const VkComputePipelineCreateInfo*>(createInfo);
        feedbackInfo.pNext = ci.pNext;
        ci.pNext = &feedbackInfo;
        check(vkCreateComputePipelines(dev.device, dev.pipelineCache, 1, &ci, nullptr, &pipeline),
              "vkCreateComputePipelines");
    } else {
        VkGraphicsPipelineCreateInfo gi = *static_cast<const VkGraphicsPipelineCreateInfo*>(createInfo);
        // The chain carries the caller's VkPipelineRenderingCreateInfo with the target formats, so
        // it has to be linked on and not replaced.
        feedbackInfo.pNext = gi.pNext;
        gi.pNext = &feedbackInfo;
        check(vkCreateGraphicsPipelines(dev.device, dev.pipelineCache, 1, &gi, nullptr, &pipeline),
              "vkCreateGraphicsPipelines");
    }
    pipelines_.emplace(key, pipeline);
    ++counters_.pipelines;
    // The hit bit means something only when the driver also sets the valid bit, so both are
    // required. A driver that gives no feedback leaves the flags at 0 and counts as no hit.
    constexpr VkPipelineCreationFeedbackFlags Hit =
        VK_PIPELINE_CREATION_FEEDBACK_VALID_BIT | VK_PIPELINE_CREATION_FEEDBACK_APPLICATION_PIPELINE_CACHE_HIT_BIT;
    if ((feedback.flags & Hit) == Hit)
        ++counters_.pipelinesFromCache;
    return pipeline;
}

// Builds from the bound vs_, ps_ and layout_ but stores under key, so the key must describe
// exactly those; otherwise a later lookup would return a pipeline made for other state.
VkPipeline VulkanContext::graphicsPipeline(const PipelineKey& key)
{
    auto found = pipelines_.find(key);
    if (found != pipelines_.end())
        return found->second;

    SpecData spec;
    spec.fill(ps_->info().specMask, key.alphaTarget, key.packedSources);
    // Blend factors 16 to 19 read the second shader output. The rewritten module is used only when
    // blending is on, the shader has at least two outputs and one of the four factors is in that
    // range.
    auto secondSource = [](uint8_t f) { return f >= 16 && f <= 19; };
    const BlendDesc& bd = key.blend;
    const bool dual = bd.enable && ps_->info().outputs >= 2 &&
                      (secondSource(bd.srcColor) || secondSource(bd.dstColor) || secondSource(bd.srcAlpha) ||
                       secondSource(bd.dstAlpha));
    // Only the fragment stage takes storage formats and specialisation constants; the vertex stage
    // always uses the plain module.
    const VkPipelineShaderStageCreateInfo stages[2] = {
        {
            .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
            .stage = VK_SHADER_STAGE_VERTEX_BIT,
            .module = vs_->plain,
            .pName = "main",
        },
        {
            .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
            .stage = VK_SHADER_STAGE_FRAGMENT_BIT,
            .module = ps_->module(key.storageFormats, dual),
            .pName = "main",
            .pSpecializationInfo = spec.get(),
        },
    };

    // Attributes of unknown format are dropped. If none remain, the binding is left out as well
    // and the pipeline reads no vertex buffer.
    std::vector<VkVertexInputAttributeDescription> attributes;
    for (const VertexAttribute& a : layout_.attributes)
        if (a.format != AttributeFormat::Unknown)
            attributes.push_back({a.location, 0, attributeFormat(a), a.offset});
    const VkVertexInputBindingDescription binding{0, key.stride, VK_VERTEX_INPUT_RATE_VERTEX};
    const bool vertices = !attributes.empty();
    const VkPipelineVertexInputStateCreateInfo vi{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
        .vertexBindingDescriptionCount = vertices ? 1u : 0u,
        .pVertexBindingDescriptions = vertices ? &binding : nullptr,
        .vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size()),
        .pVertexAttributeDescriptions = attributes.data(),
    };
    const VkPipelineInputAssemblyStateCreateInfo ia{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .topology = topologyOf(key.topology),
    };
    // Only the counts are fixed here; the rectangles are dynamic state.
    const VkPipelineViewportStateCreateInfo vp{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
        .viewportCount = 1,
        .scissorCount = 1,
    };
    // Depth clamping is the inverse of depthClip, since in Vulkan turning the clamp on turns
    // clipping off. Fill 2 draws lines and other values draw solid; cull 2 drops front faces, 3
    // back faces, and the rest nothing.
    const VkPipelineRasterizationStateCreateInfo rs{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .depthClampEnable = key.raster.depthClip ? VK_FALSE : VK_TRUE,
        .polygonMode = key.raster.fill == 2 ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL,
        .cullMode = VkCullModeFlags(key.raster.cull == 2   ? VK_CULL_MODE_FRONT_BIT
                                    : key.raster.cull == 3 ? VK_CULL_MODE_BACK_BIT
                                                           : VK_CULL_MODE_NONE),
        // The viewport flip keeps the winding as the caller sees it on screen.
        .frontFace = key.raster.frontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE,
        .lineWidth = 1.0f,
    };
    // Vulkan's sample bits equal the counts they stand for, so 4 casts directly to
    // VK_SAMPLE_COUNT_4_BIT. Zero is not a valid bit and becomes 1.
    const VkPipelineMultisampleStateCreateInfo ms{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .rasterizationSamples = static_cast<VkSampleCountFlagBits>(key.samples ? key.samples : 1),
    };
    // Sized for two targets, as is the formats array below, so key.targetCount must not exceed 2.
    // Both targets share the key's one blend description.
    VkPipelineColorBlendAttachmentState blends[2]{};
    for (uint32_t i = 0; i < key.targetCount; ++i) {
        const BlendDesc& d = key.blend;
        if (formatInfo(key.formats[i]).alphaOnly) {
            // Red carries the alpha: blend it with the alpha factors.
            const VkBlendFactor src = blendFactor(d.srcAlpha, true), dst = blendFactor(d.dstAlpha, true);
            // Bit 8 of the write mask is alpha and moves to red here, so a mask of 7, colour
            // without alpha, writes nothing to such a target.
            blends[i] = {
                .blendEnable = d.enable ? VK_TRUE : VK_FALSE,
                .srcColorBlendFactor = src,
                .dstColorBlendFactor = dst,
                .colorBlendOp = blendOp(d.alphaOp),
                .srcAlphaBlendFactor = src,
                .dstAlphaBlendFactor = dst,
                .alphaBlendOp = blendOp(d.alphaOp),
                .colorWriteMask = VkColorComponentFlags((d.writeMask & 8) ? VK_COLOR_COMPONENT_R_BIT : 0),
            };
        } else {
            // The low four mask bits already match Vulkan's order, red 1, green 2, blue 4 and
            // alpha 8, so they pass through unchanged.
            blends[i] = {
                .blendEnable = d.enable ? VK_TRUE : VK_FALSE,
                .srcColorBlendFactor = blendFactor(d.srcColor, false),
                .dstColorBlendFactor = blendFactor(d.dstColor, false),
                .colorBlendOp = blendOp(d.colorOp),
                .srcAlphaBlendFactor = blendFactor(d.srcAlpha, false),
                .dstAlphaBlendFactor = blendFactor(d.dstAlpha, false),
                .alphaBlendOp = blendOp(d.alphaOp),
                .colorWriteMask = VkColorComponentFlags(d.writeMask & 0xF),
            };
        }
    }
    const VkPipelineColorBlendStateCreateInfo cb{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        .attachmentCount = key.targetCount,
        .pAttachments = blends,
    };
    // These three are left out of the pipeline, so changing them needs no new one, but each
    // command buffer must set them before drawing.
    const VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                       VK_DYNAMIC_STATE_BLEND_CONSTANTS};
    const VkPipelineDynamicStateCreateInfo ds{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
        .dynamicStateCount = static_cast<uint32_t>(std::size(dynamics)),
        .pDynamicStates = dynamics,
    };
    const VkFormat formats[2] = {vkFormat(key.formats[0]), vkFormat(key.formats[1])};
    // Takes the place of a render pass: the pipeline fits dynamic rendering with these colour
    // formats and no depth or stencil attachment.
    const VkPipelineRenderingCreateInfo rendering{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO,
        .colorAttachmentCount = key.targetCount,
        .pColorAttachmentFormats = formats,
    };
    const VkGraphicsPipelineCreateInfo pi{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .pNext = &rendering,
        .stageCount = 2,
        .pStages = stages,
        .pVertexInputState = &vi,
        .pInputAssemblyState = &ia,
        .pViewportState = &vp,
        .pRasterizationState = &rs,
        .pMultisampleState = &ms,
        .pColorBlendState = &cb,
        .pDynamicState = &ds,
        .layout = dev.pipelineLayout,
    };
    // pi points at locals of this function, which is fine because the pipeline is created before
    // the call returns.
    return createPipeline(key, &pi, false);
}

// Shares pipelines_ with the graphics path, and like it needs a key that describes the bound
// shader, here cs_. The alpha target is passed as 0.
VkPipeline VulkanContext::computePipeline(const PipelineKey& key)
{
    auto found = pipelines_.find(key);
    if (found != pipelines_.end())
        return found->second;
    SpecData spec;
    spec.fill(cs_->info().specMask, 0, key.packedSources);
    const VkComputePipelineCreateInfo pi{
        .sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
        .stage =
            {
                .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                .stage = VK_SHADER_STAGE_COMPUTE_BIT,
                .module = cs_->module(key.storageFormats, false),
                .pName = "main",
                .pSpecializationInfo = spec.get(),
            },
        .layout = dev.pipelineLayout,
    };
    return createPipeline(key, &pi, true);
}

// Drops each pipeline whose key names the shader in any of its three stages.
void VulkanContext::purgeShader(uint64_t id)
{
    for (auto it = pipelines_.begin(); it != pipelines_.end();) {
        if (it->first.vs == id || it->first.ps == id || it->first.cs == id) {
            // Clears the bound handle so it does not go on naming a retired pipeline.
            if (it->second == boundPipeline_)
                boundPipeline_ = VK_NULL_HANDLE;
            Garbage g;
            g.pipeline = it->second;
            dev.retire(std::move(g));
            it = pipelines_.erase(it);
        } else {
            ++it;
        }
    }
}

// Creates the cache object in every case, empty when there is no path, the read fails or the
// header does not match.
void VulkanDevice::loadPipelineCache()
{
    // A plain file within the bound, read without waiting on anyone (a pipe
    // put at its name would hold every start).
    std::string data;
    if (!pipelineCachePath.empty() && Os::readPlainFile(pipelineCachePath, MaxCacheFileBytes, data) != 0)
        data.clear();
    // Data of another device, driver version or a damaged file start an empty
    // cache; the driver is never handed what it did not make for itself.
    CacheHeader header{};
    // Copied out because the string's bytes carry no alignment promise for the struct. Shorter
    // data leaves the header zeroed and is turned down below.
    if (data.size() >= sizeof(header))
        std::memcpy(&header, data.data(), sizeof(header));
    // The header's own size must lie between 32 and the file's length, and the vendor, device and
    // cache UUID must all equal this device's.
    const bool usable = data.size() >= sizeof(header) && header.headerSize >= sizeof(header) &&
                        header.headerSize <= data.size() && header.headerVersion == VK_PIPELINE_CACHE_HEADER_VERSION_ONE &&
                        header.vendorID == properties.vendorID && header.deviceID == properties.deviceID &&
                        std::memcmp(header.uuid, properties.pipelineCacheUUID, VK_UUID_SIZE) == 0;
    const VkPipelineCacheCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO,
        .initialDataSize = usable ? data.size() : 0,
        .pInitialData = usable ? data.data() : nullptr,
    };
    // Failure here is not fatal: Vulkan accepts a null cache when building pipelines, and
    // savePipelineCache then returns at once.
    if (vkCreatePipelineCache(device, &ci, nullptr, &pipelineCache) != VK_SUCCESS)
        pipelineCache = VK_NULL_HANDLE;
    facts_.pipelineCacheLoaded = usable ? data.size() : 0;
}

// Asks the driver for the size, then for the data. Any failure on the way leaves the existing
// cache file untouched.
void VulkanDevice::savePipelineCache()
{
    if (!pipelineCache || pipelineCachePath.empty())
        return;
    size_t size = 0;
    if (vkGetPipelineCacheData(device, pipelineCache, &size, nullptr) != VK_SUCCESS || size == 0)
        return;
    std::vector<char> data(size);
    // The second call may lower size to what it really wrote, so the write below uses size and not
    // data.size(). VK_INCOMPLETE also counts as failure.
    if (vkGetPipelineCacheData(device, pipelineCache, &size, data.data()) != VK_SUCCESS)
        return;
    // Written beside and renamed, so a reader never sees half a file.
    const std::string temporary = pipelineCachePath + ".new";
    {
        // The enclosing block ends the stream's life, so the file is flushed and closed before the
        // rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(size));
        if (!out) {
            // Closed first, as some systems refuse to remove a file that is still open.
            out.close();
            std::remove(temporary.c_str());
            return;
        }
    }
    if (std::rename(temporary.c_str(), pipelineCachePath.c_str()) != 0)
        std::remove(temporary.c_str());
}

} // namespace Platform::Gpu
