// Ordering between the context's commands: the global barrier, new images
// brought into the GENERAL layout, the end of a pass, the check that a picture
// lent to a staging object is not written, and colour clears held back so
// that the next pass into the picture can clear it as it starts.
#include "platform/gpu/vulkan_private.h"

#include <cstring>

namespace Platform::Gpu {

namespace {
constexpr VkImageSubresourceRange WholeImage{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
} // namespace

void VulkanContext::barrier()
{
    barrier(current_.commands);
}

void VulkanContext::barrier(VkCommandBuffer commands, VkPipelineStageFlags dstStage, VkAccessFlags dstAccess)
{
    const VkMemoryBarrier mb{
        .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
        .srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT,
        .dstAccessMask = dstAccess,
    };
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, dstStage, 0, 1, &mb, 0, nullptr, 0, nullptr);
    ++counters_.barriers;
}

void VulkanContext::writing(VulkanTexture* t)
{
    if (!t)
        return;
    if (t->lent.load(std::memory_order_acquire))
        report("a picture read in place by a staging object was written before the staging object let it go");
    t->image.content = 0; // it no longer holds what its filler named
}

void VulkanContext::endPass()
{
    if (!inPass_)
        return;
    vkCmdEndRendering(current_.commands);
    inPass_ = false;
    passTargetCount_ = 0;
    passTargets_ = {};
}

// Brings a new image into the GENERAL layout (outside any pass).
void VulkanContext::prepare(VulkanTexture* t)
{
    if (t && t != folding_ && pendingClear_.texture.get() == t)
        recordPendingClear();
    // No command has used a new image yet: its layout changes ahead of the
    // submission's commands, so that no pass is split for it.
    if (t && !t->image.initialised)
        initialise(t, earlyCommands());
}

void VulkanContext::initialise(VulkanTexture* t, VkCommandBuffer commands)
{
    // A linear image starts preinitialised: what the processor wrote into it stays.
    const bool linear = t->image.mapped != nullptr;
    const VkImageMemoryBarrier ib{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
        .srcAccessMask = linear ? VkAccessFlags(VK_ACCESS_HOST_WRITE_BIT) : VkAccessFlags(0),
        .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
        .oldLayout = linear ? VK_IMAGE_LAYOUT_PREINITIALIZED : VK_IMAGE_LAYOUT_UNDEFINED,
        .newLayout = VK_IMAGE_LAYOUT_GENERAL,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = t->image.image,
        .subresourceRange = WholeImage,
    };
    vkCmdPipelineBarrier(commands, linear ? VK_PIPELINE_STAGE_HOST_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                         VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1, &ib);
    ++counters_.barriers;
    t->image.initialised = true;
}

void VulkanContext::clear(VulkanTexture* t, const float value[4], bool asColor)
{
    recordUploads();
    endPass();
    writing(t);
    ++counters_.clears;
    VkClearColorValue c{};
    if (asColor && formatInfo(t->format()).alphaOnly)
        c.float32[0] = value[3]; // alpha lives in red
    else
        std::memcpy(c.float32, value, sizeof(c.float32));
    // A pending clear of this picture is overwritten whole; one of another
    // picture that nobody holds any more can never be seen: both are dropped.
    if (pendingClear_.texture.get() == t)
        pendingClear_ = {};
    if (pendingClear_.texture) {
        if (pendingClear_.texture.use_count() == 1)
            pendingClear_ = {};
        else
            recordPendingClear();
    }
    prepare(t);
    if (asColor && (t->desc().bind & BindRenderTarget)) {
        // The last clear of a picture is the one that counts.
        pendingClear_.texture = t->shared_from_this();
        pendingClear_.value = c;
        return;
    }
    barrier();
    vkCmdClearColorImage(current_.commands, t->image.image, VK_IMAGE_LAYOUT_GENERAL, &c, 1, &WholeImage);
}

void VulkanContext::recordPendingClear()
{
    PendingClear p = std::move(pendingClear_);
    pendingClear_ = {};
    auto* t = static_cast<VulkanTexture*>(p.texture.get());
    if (!t)
        return;
    endPass();
    prepare(t);
    barrier();
    vkCmdClearColorImage(current_.commands, t->image.image, VK_IMAGE_LAYOUT_GENERAL, &p.value, 1, &WholeImage);
}

void VulkanContext::clearRenderTarget(View& view, const float color[4])
{
    Use use(*this);
    clear(static_cast<VulkanView&>(view).vk(), color, true);
}

void VulkanContext::clearUnorderedAccessFloat(View& view, const float value[4])
{
    Use use(*this);
    clear(static_cast<VulkanView&>(view).vk(), value, false);
}

} // namespace Platform::Gpu
