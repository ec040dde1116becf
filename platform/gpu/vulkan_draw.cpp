// Draws, the passes they run in, and dispatches: the pipeline each one needs
// and the state it sets.
#include "platform/gpu/vulkan_private.h"

#include <algorithm>
#include <cstring>

namespace Platform::Gpu {

namespace {
VulkanTexture* textureOf(const ViewPtr& view)
{
    return view ? static_cast<VulkanView*>(view.get())->vk() : nullptr;
}

// What picks the shader's variant among the bound pictures: packed 4:2:2
// sources (when the shader is specialised for them) and the storage formats
// of its unordered-access views.
void keySources(PipelineKey& key, const VulkanShader& shader, const StageBindings& stage,
                const std::array<ViewPtr, UnorderedAccessSlots>& uavs)
{
    if (shader.info().specMask & (1u << SpecPackedSources))
        for (uint32_t i = 0; i < TextureSlots; ++i)
            if (stage.textures[i] && formatInfo(stage.textures[i]->texture()->format()).packed422)
                key.packedSources |= 1u << i;
    for (auto [slot, word] : shader.storageFormatWords)
        if (uavs[slot])
            key.storageFormats |= uint64_t(formatInfo(uavs[slot]->texture()->format()).storageFormat) << (8 * slot);
}
} // namespace

void VulkanContext::draw(uint32_t vertexCount, uint32_t firstVertex)
{
    Use use(*this);
    if (!vs_ || !ps_ || targetCount_ == 0 || vertexCount == 0)
        return;
    recordUploads();
    std::array<VulkanTexture*, 2> targets{};
    for (uint32_t i = 0; i < targetCount_; ++i)
        targets[i] = textureOf(targets_[i]);
    bool sameTargets = passTargetCount_ == targetCount_;
    for (uint32_t i = 0; i < targetCount_ && sameTargets; ++i)
        sameTargets = (passTargets_[i] ? passTargets_[i]->id() : 0) == (targets[i] ? targets[i]->id() : 0);
    uint32_t width = UINT32_MAX, height = UINT32_MAX;
    for (uint32_t i = 0; i < targetCount_; ++i)
        if (targets[i]) {
            width = std::min(width, targets[i]->texelWidth);
            height = std::min(height, targets[i]->height());
        }
    if (width == UINT32_MAX)
        return;
    // A target whose clear is pending is cleared by the start of this draw's
    // pass when the pass covers it whole and the draw does not also read it.
    folding_ = nullptr;
    int foldedTarget = -1;
    for (uint32_t i = 0; i < targetCount_ && pendingClear_.texture; ++i)
        if (targets[i] && targets[i] == pendingClear_.texture.get() && targets[i]->texelWidth == width &&
            targets[i]->height() == height && !(inPass_ && sameTargets)) {
            folding_ = targets[i];
            foldedTarget = static_cast<int>(i);
        }
    for (auto& v : pixel_.textures)
        if (folding_ && textureOf(v) == folding_)
            folding_ = nullptr, foldedTarget = -1;
    for (auto& v : pixelUavs_)
        if (folding_ && v && textureOf(v) == folding_)
            folding_ = nullptr, foldedTarget = -1;
    bool uavs = false;
    for (uint32_t i = 0; i < targetCount_; ++i) {
        writing(targets[i]);
        prepare(targets[i]);
    }
    for (auto& v : pixel_.textures)
        prepare(textureOf(v));
    for (auto& v : pixelUavs_)
        if (v) {
            writing(textureOf(v));
            prepare(textureOf(v));
            uavs = true;
        }
    folding_ = nullptr;
    // Unordered-access writes of one draw are visible to the next, so a draw
    // that binds them gets a pass of its own (ended after it, below).
    if (inPass_ && (uavs || !sameTargets))
        endPass();
    if (!inPass_) {
        barrier();
        VkRenderingAttachmentInfo attachments[2]{};
        for (uint32_t i = 0; i < targetCount_; ++i)
            attachments[i] = VkRenderingAttachmentInfo{
                .sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO,
                .imageView = targets[i] ? static_cast<VulkanView*>(targets_[i].get())->view : VK_NULL_HANDLE,
                .imageLayout = VK_IMAGE_LAYOUT_GENERAL,
                .loadOp = VK_ATTACHMENT_LOAD_OP_LOAD,
                .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
            };
        if (foldedTarget >= 0 && pendingClear_.texture.get() == targets[foldedTarget]) {
            attachments[foldedTarget].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            attachments[foldedTarget].clearValue.color = pendingClear_.value;
            pendingClear_ = {};
            ++counters_.foldedClears;
        }
        const VkRenderingInfo ri{
            .sType = VK_STRUCTURE_TYPE_RENDERING_INFO,
            .renderArea = {{0, 0}, {width, height}},
            .layerCount = 1,
            .colorAttachmentCount = targetCount_,
            .pColorAttachments = attachments,
        };
        vkCmdBeginRendering(current_.commands, &ri);
        inPass_ = true;
        for (uint32_t i = 0; i < targetCount_; ++i)
            passTargets_[i] = targets[i] ? targets[i]->shared_from_this() : nullptr;
        passTargetCount_ = targetCount_;
        dynamicDirty_ = true;
        ++counters_.passes;
    }

    PipelineKey key;
    key.vs = vs_->id();
    key.ps = ps_->id();
    key.layoutHash = layoutHash_;
    std::memcpy(&key.blend, &blend_, sizeof(blend_));
    std::memcpy(&key.raster, &raster_, sizeof(raster_));
    key.targetCount = targetCount_;
    for (uint32_t i = 0; i < targetCount_; ++i) {
        key.formats[i] = targets[i] ? targets[i]->format() : Format::Unknown;
        key.samples = targets[i] ? targets[i]->desc().samples : 1;
    }
    key.topology = topology_;
    key.stride = layout_.stride ? layout_.stride : vertexStride_;
    const ShaderInfo& psInfo = ps_->info();
    if ((psInfo.specMask & (1u << SpecAlphaTarget)) && formatInfo(key.formats[0]).alphaOnly)
        key.alphaTarget = 1;
    keySources(key, *ps_, pixel_, pixelUavs_);
    VkPipeline pipeline = graphicsPipeline(key);
    if (pipeline != boundPipeline_) {
        vkCmdBindPipeline(current_.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        boundPipeline_ = pipeline;
    }
    if (dynamicDirty_) {
        // Clip-space y points up: the viewport is flipped.
        VkViewport vp{viewport_.x, viewport_.y + viewport_.height, viewport_.width, -viewport_.height,
                      viewport_.minDepth, viewport_.maxDepth};
        if (viewport_.height == 0)
            vp.height = -1.0f; // a zero height is invalid; nothing is drawn outside the scissor anyway
        vkCmdSetViewport(current_.commands, 0, 1, &vp);
        float x0 = std::max(viewport_.x, 0.0f), y0 = std::max(viewport_.y, 0.0f);
        float x1 = std::min(viewport_.x + viewport_.width, static_cast<float>(width));
        float y1 = std::min(viewport_.y + viewport_.height, static_cast<float>(height));
        VkRect2D scissor{{static_cast<int32_t>(x0), static_cast<int32_t>(y0)},
                         {x1 > x0 ? static_cast<uint32_t>(x1 - x0) : 0u, y1 > y0 ? static_cast<uint32_t>(y1 - y0) : 0u}};
        vkCmdSetScissor(current_.commands, 0, 1, &scissor);
        vkCmdSetBlendConstants(current_.commands, blendFactor_);
        dynamicDirty_ = false;
    }
    pushBindings(VK_PIPELINE_BIND_POINT_GRAPHICS, pixel_, &vs_->info(), &psInfo, pixelUavs_);
    if (!layout_.attributes.empty()) {
        Buffer* vb = vertexBuffer_.get();
        if (!vb || vb->size() <= vertexOffset_)
            return;
        if (vb != lastVertexBuffer_ || vb->version() != lastVertexVersion_) {
            uint32_t bytes = vb->size() - vertexOffset_;
            lastVertexSlice_ = allocate(bytes, 16);
            std::memcpy(lastVertexSlice_.data, vb->data() + vertexOffset_, bytes);
            lastVertexBuffer_ = vb;
            lastVertexVersion_ = vb->version();
        }
        VkDeviceSize offset = lastVertexSlice_.offset;
        vkCmdBindVertexBuffers(current_.commands, 0, 1, &lastVertexSlice_.buffer, &offset);
    }
    vkCmdDraw(current_.commands, vertexCount, 1, firstVertex, 0);
    ++counters_.draws;
    // What the draw wrote through storage views is read by later draws (the
    // light pass samples the normals the depth shaders stored): the pass ends
    // here, and the next one starts behind a barrier.
    if (uavs)
        endPass();
}

void VulkanContext::dispatch(uint32_t x, uint32_t y, uint32_t z)
{
    Use use(*this);
    if (!cs_ || x == 0 || y == 0 || z == 0)
        return;
    recordUploads();
    endPass();
    for (auto& v : compute_.textures)
        prepare(textureOf(v));
    for (auto& v : computeUavs_) {
        writing(textureOf(v));
        prepare(textureOf(v));
    }
    barrier();
    PipelineKey key;
    key.cs = cs_->id();
    keySources(key, *cs_, compute_, computeUavs_);
    VkPipeline pipeline = computePipeline(key);
    vkCmdBindPipeline(current_.commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    pushBindings(VK_PIPELINE_BIND_POINT_COMPUTE, compute_, &cs_->info(), nullptr, computeUavs_);
    vkCmdDispatch(current_.commands, x, y, z);
    ++counters_.dispatches;
}

} // namespace Platform::Gpu
