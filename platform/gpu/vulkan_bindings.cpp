// What the context has bound, and how it reaches a draw or dispatch: the
// bindings pushed as one descriptor set, constant buffers copied into the
// per-draw memory.
#include "platform/gpu/vulkan_private.h"

#include <algorithm>
#include <cstring>

namespace Platform::Gpu {

namespace {
// Turns a caller's raw pointer into shared ownership, so a bound object outlives the caller's own
// reference. The object must already be owned by a shared_ptr, or shared_from_this throws; null
// stays null and so unbinds. The cast is there because shared_from_this may return a pointer to a
// base of T.
template <class T>
std::shared_ptr<T> keep(T* object)
{
    return object ? std::static_pointer_cast<T>(object->shared_from_this()) : nullptr;
}

// Any stage other than Pixel and Compute falls through to the vertex bindings.
StageBindings& stageOf(Stage stage, StageBindings& vertex, StageBindings& pixel, StageBindings& compute)
{
    return stage == Stage::Pixel ? pixel : stage == Stage::Compute ? compute : vertex;
}

// Binds items (null: unbinds) to the slots from first on; those past the last slot are ignored.
template <class T, size_t N>
void bindRange(std::array<std::shared_ptr<T>, N>& slots, uint32_t first, uint32_t count, T* const* items)
{
    // With four slots, first = 2 and count = 5, only slots 2 and 3 change. Slots outside the range
    // keep what they hold.
    for (uint32_t i = 0; i < count && first + i < N; ++i)
        slots[first + i] = keep(items ? items[i] : nullptr);
}
} // namespace

// Replaces both targets at once: a slot at or past count, or with a null view, is emptied.
void VulkanContext::setRenderTargets(uint32_t count, View* const* views)
{
    Use use(*this);
    targetCount_ = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        View* v = (views && i < count) ? views[i] : nullptr;
        targets_[i] = keep(v);
        // One past the highest bound target, not the number of bound ones: {null, view} gives 2
        // with a hole at 0, so users of targets_ must still test each entry.
        if (v)
            targetCount_ = i + 1;
    }
    // Setting targets also drops the pixel stage's unordered access views, so
    // setPixelUnorderedAccessViews has to come after this call.
    std::fill(pixelUavs_.begin(), pixelUavs_.end(), nullptr);
}

void VulkanContext::setPixelUnorderedAccessViews(uint32_t firstSlot, uint32_t count, View* const* views)
{
    Use use(*this);
    bindRange(pixelUavs_, firstSlot, count, views);
}

void VulkanContext::setShaderResources(Stage stage, uint32_t slot, uint32_t count, View* const* views)
{
    Use use(*this);
    bindRange(stageOf(stage, vertex_, pixel_, compute_).textures, slot, count, views);
}

void VulkanContext::setSamplers(Stage stage, uint32_t slot, uint32_t count, SamplerState* const* samplers)
{
    Use use(*this);
    bindRange(stageOf(stage, vertex_, pixel_, compute_).samplers, slot, count, samplers);
}

void VulkanContext::setConstantBuffers(Stage stage, uint32_t slot, uint32_t count, Buffer* const* buffers)
{
    Use use(*this);
    bindRange(stageOf(stage, vertex_, pixel_, compute_).constants, slot, count, buffers);
}

void VulkanContext::setComputeUnorderedAccessViews(uint32_t slot, uint32_t count, View* const* views)
{
    Use use(*this);
    bindRange(computeUavs_, slot, count, views);
}

void VulkanContext::setVertexShader(Shader* shader, const VertexLayout* layout)
{
    Use use(*this);
    vs_ = std::static_pointer_cast<VulkanShader>(keep(shader));
    layout_ = layout ? *layout : VertexLayout{};
    // The stride seeds the hash and each attribute's raw bytes are chained onto it, so the same
    // attributes in another order normally hash differently. A null layout hashes as the default
    // one.
    layoutHash_ = Os::fnv1aBytes(&layout_.stride, sizeof(layout_.stride));
    for (const VertexAttribute& a : layout_.attributes)
        layoutHash_ = Os::fnv1aBytes(&a, sizeof(a), layoutHash_);
}

void VulkanContext::setViewport(const Viewport& viewport)
{
    Use use(*this);
    // The viewport and scissor are dynamic state: a change reaches the next
    // draw even inside a pass that keeps its targets.
    if (std::memcmp(&viewport, &viewport_, sizeof(viewport)) != 0)
        dynamicDirty_ = true;
    viewport_ = viewport;
}

void VulkanContext::setPixelShader(Shader* shader)
{
    Use use(*this);
    ps_ = std::static_pointer_cast<VulkanShader>(keep(shader));
}

void VulkanContext::setComputeShader(Shader* shader)
{
    Use use(*this);
    cs_ = std::static_pointer_cast<VulkanShader>(keep(shader));
}

void VulkanContext::setBlendState(BlendState* state, const float factor[4], uint32_t)
{
    Use use(*this);
    // The description is copied, so the state object need not stay alive; null selects the default
    // description.
    blend_ = state ? state->desc : BlendDesc{};
    static const float ones[4] = {1, 1, 1, 1};
    const float* f = factor ? factor : ones;
    // A null factor counts as four ones. Only a factor whose bytes differ marks the dynamic state
    // dirty, so setting the same one again costs nothing at the next draw.
    if (std::memcmp(f, blendFactor_, sizeof(blendFactor_)) != 0) {
        std::memcpy(blendFactor_, f, sizeof(blendFactor_));
        dynamicDirty_ = true;
    }
}

void VulkanContext::setRasterState(RasterState* state)
{
    Use use(*this);
    raster_ = state ? state->desc : RasterDesc{};
}

void VulkanContext::setTopology(uint32_t topology)
{
    Use use(*this);
    topology_ = topology;
}

void VulkanContext::setVertexBuffer(Buffer* buffer, uint32_t stride, uint32_t offset)
{
    Use use(*this);
    vertexBuffer_ = keep(buffer);
    vertexStride_ = stride;
    vertexOffset_ = offset;
}

// Walks the bindings of up to two shaders (either may be null), turns each binding number back
// into a slot by subtracting the base of its kind, and pushes all the descriptors in one call.
// Textures and samplers come from the given stage only; constant buffers may also come from the
// vertex stage.
void VulkanContext::pushBindings(VkPipelineBindPoint point, const StageBindings& stage, const ShaderInfo* a,
                                 const ShaderInfo* b, const std::array<ViewPtr, UnorderedAccessSlots>& uavs)
{
    constexpr size_t MaxWrites = 32;
    VkWriteDescriptorSet writes[MaxWrites];
    VkDescriptorImageInfo images[MaxWrites];
    VkDescriptorBufferInfo buffers[MaxWrites];
    uint32_t n = 0;
    const ShaderInfo* infos[2] = {a, b};
    for (const ShaderInfo* info : infos) {
        if (!info)
            continue;
        for (const ShaderBinding& sb : info->bindings) {
            // The local arrays hold MaxWrites entries. Once they are full, n stays there, so the
            // second shader's loop stops at once too and the remaining bindings are not written.
            if (n == MaxWrites)
                break;
            VkWriteDescriptorSet& w = writes[n];
            w = VkWriteDescriptorSet{
                .sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                .dstBinding = sb.binding,
                .descriptorCount = 1,
            };
            // The layout has to match the one the images are really in: VulkanContext::initialise
            // moves each of them to GENERAL.
            images[n] = VkDescriptorImageInfo{VK_NULL_HANDLE, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL};
            if (sb.kind == BindingKind::ConstantBuffer) {
                // The binding number alone tells the stages apart: from VertexConstantBufferBase
                // up it is a vertex slot, below that a slot of the given stage.
                const bool vertexStage = sb.binding >= VertexConstantBufferBase;
                const uint32_t slot = sb.binding - (vertexStage ? VertexConstantBufferBase : ConstantBufferBase);
                const BufferPtr& cb = (vertexStage ? vertex_ : stage).constants[slot];
                w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
                if (cb && cb->size()) {
                    // The offset must be a multiple of the device's limit, and at least of 16.
                    // With a limit of 256 and 300 bytes of the chunk used, allocate returns offset
                    // 512.
                    const auto align = static_cast<uint32_t>(
                        std::max<VkDeviceSize>(dev.properties.limits.minUniformBufferOffsetAlignment, 16));
                    // A fresh copy for each push: commands already recorded keep the values they
                    // were given when the buffer's contents change later. The chunk belongs to the
                    // current submission and is reused only after its fence has signalled.
                    RingSlice s = allocate(cb->size(), align);
                    std::memcpy(s.data, cb->data(), cb->size());
                    buffers[n] = VkDescriptorBufferInfo{s.buffer, s.offset, cb->size()};
                } else {
                    // Nothing bound: the shader reads zeros.
                    RingSlice s = allocate(256, 256);
                    // Chunks are recycled without being cleared, so the zeros have to be written
                    // each time.
                    std::memset(s.data, 0, 256);
                    buffers[n] = VkDescriptorBufferInfo{s.buffer, s.offset, 256};
                }
                w.pBufferInfo = &buffers[n];
            } else if (sb.kind == BindingKind::Texture) {
                w.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
                auto* v = static_cast<VulkanView*>(stage.textures[sb.binding - TextureBase].get());
                // A picture bound as a target at the same time reads as nothing.
                if (v && point == VK_PIPELINE_BIND_POINT_GRAPHICS) {
                    // Compares textures, not views, so a different view of the same picture is
                    // caught as well. Dispatches skip this, as they do not draw into the targets.
                    for (uint32_t t = 0; t < targetCount_; ++t)
                        if (targets_[t] && targets_[t]->texture() == v->texture())
                            v = nullptr;
                }
                images[n].imageView = v ? v->view : VK_NULL_HANDLE;
                w.pImageInfo = &images[n];
            } else if (sb.kind == BindingKind::Sampler) {
                w.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
                auto* s = static_cast<VulkanSampler*>(stage.samplers[sb.binding - SamplerBase].get());
                // An empty slot gets the default sampler, since a sampler descriptor, unlike an
                // image view, may not be null.
                images[n].sampler = s ? s->sampler : dev.defaultSampler;
                w.pImageInfo = &images[n];
            } else if (sb.kind == BindingKind::StorageImage) {
                w.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
                auto* v = static_cast<VulkanView*>(uavs[sb.binding - UnorderedAccessBase].get());
                images[n].imageView = v ? v->view : VK_NULL_HANDLE;
                w.pImageInfo = &images[n];
            } else {
                // Leaves n as it was, so the next binding overwrites this half-filled entry.
                continue;
            }
            ++n;
        }
    }
    // Vulkan does not allow a push of zero writes. The writes point into this function's local
    // arrays, which is fine because the call reads them while recording.
    if (n)
        dev.pushDescriptorSet(current_.commands, point, dev.pipelineLayout, 0, n, writes);
}

} // namespace Platform::Gpu
