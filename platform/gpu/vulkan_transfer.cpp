// Moving pixels: uploads made on any thread recorded into the stream, writes
// of buffers and textures, copies and resolves between pictures, and
// read-backs into staging objects.
#include "platform/gpu/vulkan_private.h"
#include "platform/os/project_hold.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Platform::Gpu {

namespace {
// Upload memory one submission may hold: the next command submits it first.
// Finished submissions hand their memory back to the pool, where the next
// uploads find it already mapped in, instead of many picture-sized uploads
// piling into one submission, overflowing the pool and costing fresh memory
// (a page fault per page) on every upload.
constexpr uint64_t SubmissionUploadLimit = 16ull << 20;

constexpr VkImageSubresourceLayers FirstLayer{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
} // namespace

bool VulkanContext::behind(int percent) const
{
    // Or past the submissions it keeps in flight (a thread that holds the
    // project went past them).
    return dev.retiredImageBytes() > dev.retiredLimit() * uint64_t(std::max(percent, 0)) / 100 ||
           inFlightCount_.load(std::memory_order_relaxed) > MaxSubmissionsInFlight;
}

void VulkanContext::recordUploads()
{
    // Past the limit the device is waited for, which frees the retired
    // pictures: large pictures drawn one after another (2 GiB each at 16384 x
    // 16384) would otherwise pile up behind the device as fast as they are
    // made. A thread that holds the project does not wait here (every edit
    // would wait as long): its frame waits without the project at its next
    // safe point, before the object's next filter or the frame's next task
    // (Render::RenderObject::applyFilterEffects, Render::FrameRun::beforeTask).
    if (behind(100) && Platform::Os::ProjectHold::mayWait()) {
        flush();
        waitSerial(UINT64_MAX, "the device's retired pictures (Gpu::Context::recordUploads)");
    } else if (recordedUploadBytes() >= SubmissionUploadLimit) {
        flush();
    }
    recordPendingUploads();
}

void VulkanContext::recordPendingUploads()
{
    if (!dev.uploadsPending.load(std::memory_order_acquire))
        return;
    std::vector<PendingUpload> uploads = dev.takeUploads();
    if (uploads.empty())
        return;
    // Into images no command of this recording uses: ahead of its commands,
    // so that no pass is split. Others in order, behind a barrier (an image
    // may come from a dropped picture that earlier commands still use).
    bool inOrder = false;
    for (PendingUpload& u : uploads) {
        auto* t = static_cast<VulkanTexture*>(u.texture.get());
        VkCommandBuffer commands = VK_NULL_HANDLE;
        if (u.early) {
            commands = earlyCommands();
            prepare(t);
            ++counters_.earlyUploads;
        } else {
            if (!inOrder) {
                endPass();
                barrier();
                inOrder = true;
            }
            prepare(t);
            commands = current_.commands;
        }
        const VkBufferImageCopy region{
            .bufferOffset = 0,
            .bufferRowLength = u.rowLength,
            .imageSubresource = FirstLayer,
            .imageExtent = {t->texelWidth, t->height(), 1},
        };
        vkCmdCopyBufferToImage(commands, u.host.buffer, t->image.image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
        ++counters_.uploads;
        current_.uploads.push_back(u.host);
    }
}

uint64_t VulkanContext::recordedUploadBytes() const
{
    uint64_t bytes = 0;
    for (const HostBuffer& c : current_.chunks)
        bytes += c.bytes;
    for (const HostBuffer& u : current_.uploads)
        bytes += u.bytes;
    return bytes;
}

void VulkanContext::beginTransfer(VulkanTexture* dst, VulkanTexture* src)
{
    recordUploads();
    endPass();
    writing(dst);
    prepare(dst);
    prepare(src);
    barrier();
}

void VulkanContext::updateBuffer(Buffer& buffer, const void* data)
{
    Use use(*this);
    buffer.update(data, 0, buffer.size());
}

void VulkanContext::updateTexture(Texture& texture, const Box* box, const void* data, uint32_t rowPitch)
{
    Use use(*this);
    auto& t = static_cast<VulkanTexture&>(texture);
    Box b = box ? *box : Box{0, 0, t.width(), t.height()};
    b.right = std::min(b.right, t.width());
    b.bottom = std::min(b.bottom, t.height());
    if (b.right <= b.left || b.bottom <= b.top || !data)
        return;
    FormatInfo fi = formatInfo(t.format());
    uint32_t x0 = b.left / fi.blockWidth;
    uint32_t x1 = (b.right + fi.blockWidth - 1) / fi.blockWidth;
    uint32_t w = x1 - x0, h = b.bottom - b.top;
    uint32_t rowBytes = w * fi.texelBytes;
    beginTransfer(&t, nullptr);
    RingSlice s = allocate(rowBytes * h, 16);
    const uint8_t* src = static_cast<const uint8_t*>(data);
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(s.data + size_t(y) * rowBytes, src + size_t(y) * rowPitch, rowBytes);
    const VkBufferImageCopy region{
        .bufferOffset = s.offset,
        .imageSubresource = FirstLayer,
        .imageOffset = {static_cast<int32_t>(x0), static_cast<int32_t>(b.top), 0},
        .imageExtent = {w, h, 1},
    };
    vkCmdCopyBufferToImage(current_.commands, s.buffer, t.image.image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    ++counters_.uploads;
}

void VulkanContext::copyRegion(Texture& dst, uint32_t dstX, uint32_t dstY, Texture& src, const Box& box)
{
    Use use(*this);
    auto& d = static_cast<VulkanTexture&>(dst);
    auto& s = static_cast<VulkanTexture&>(src);
    FormatInfo fi = formatInfo(s.format());
    // Work in stored texels and keep the box inside both pictures.
    uint32_t bw = fi.blockWidth ? fi.blockWidth : 1;
    uint32_t left = box.left / bw, right = std::min((box.right + bw - 1) / bw, s.texelWidth);
    uint32_t top = box.top, bottom = std::min(box.bottom, s.height());
    uint32_t dx = dstX / bw, dy = dstY;
    if (left >= right || top >= bottom || dx >= d.texelWidth || dy >= d.height())
        return;
    uint32_t w = std::min(right - left, d.texelWidth - dx);
    uint32_t h = std::min(bottom - top, d.height() - dy);
    beginTransfer(&d, &s);
    const VkImageCopy region{
        .srcSubresource = FirstLayer,
        .srcOffset = {static_cast<int32_t>(left), static_cast<int32_t>(top), 0},
        .dstSubresource = FirstLayer,
        .dstOffset = {static_cast<int32_t>(dx), static_cast<int32_t>(dy), 0},
        .extent = {w, h, 1},
    };
    vkCmdCopyImage(current_.commands, s.image.image, VK_IMAGE_LAYOUT_GENERAL, d.image.image, VK_IMAGE_LAYOUT_GENERAL, 1,
                   &region);
    ++counters_.copies;
}

void VulkanContext::copyTexture(Texture& dst, Texture& src)
{
    copyRegion(dst, 0, 0, src, Box{0, 0, src.width(), src.height()});
}

void VulkanContext::resolve(Texture& dst, Texture& src)
{
    Use use(*this);
    auto& d = static_cast<VulkanTexture&>(dst);
    auto& s = static_cast<VulkanTexture&>(src);
    if (s.desc().samples <= 1) {
        copyTexture(dst, src);
        return;
    }
    beginTransfer(&d, &s);
    const VkImageResolve region{
        .srcSubresource = FirstLayer,
        .dstSubresource = FirstLayer,
        .extent = {std::min(d.texelWidth, s.texelWidth), std::min(d.height(), s.height()), 1},
    };
    vkCmdResolveImage(current_.commands, s.image.image, VK_IMAGE_LAYOUT_GENERAL, d.image.image, VK_IMAGE_LAYOUT_GENERAL,
                      1, &region);
    ++counters_.copies;
}

void VulkanContext::copyToStaging(Staging& dst, Texture& src)
{
    Use use(*this);
    auto& d = static_cast<VulkanStaging&>(dst);
    auto& s = static_cast<VulkanTexture&>(src);
    FormatInfo fi = formatInfo(s.format());
    uint32_t w = std::min(texelWidth(d.format(), d.width()), s.texelWidth);
    uint32_t h = std::min(d.height(), s.height());
    if (!w || !h)
        return;
    recordUploads();
    endPass();
    prepare(&s);
    d.lend(nullptr);
    if (s.image.mapped && d.format() == s.format() && d.width() == s.width() && d.height() == s.height()) {
        // Read in place once this submission has run (its end makes the
        // device's writes visible to the processor).
        d.lend(std::static_pointer_cast<VulkanTexture>(s.shared_from_this()));
        d.setRowPitch(static_cast<uint32_t>(s.image.rowPitch));
        ++counters_.directReads;
    } else {
        if (!d.host.buffer && dev.takeHostBuffer(uint64_t(d.rowPitch()) * d.height(), true, &d.host) < 0)
            throw std::runtime_error("out of memory for a read-back");
        barrier();
        const VkBufferImageCopy region{
            .bufferRowLength = d.rowPitch() / fi.texelBytes,
            .imageSubresource = FirstLayer,
            .imageExtent = {w, h, 1},
        };
        vkCmdCopyImageToBuffer(current_.commands, s.image.image, VK_IMAGE_LAYOUT_GENERAL, d.host.buffer, 1, &region);
        ++counters_.readBacks;
    }
    d.writtenSerial.store(current_.serial, std::memory_order_release);
    // Submitted now: mapping waits for this submission only, and what is
    // recorded meanwhile goes to the next one.
    flush();
}

const uint8_t* VulkanContext::mapStaging(Staging& staging)
{
    Use use(*this);
    auto& s = static_cast<VulkanStaging&>(staging);
    Platform::Os::ProjectHold::waitPoint("a read-back (Gpu::Context::mapStaging)");
    if (s.writtenSerial.load(std::memory_order_relaxed) == current_.serial)
        flush();
    waitSerial(s.writtenSerial.load(std::memory_order_relaxed), "a read-back (Gpu::Context::mapStaging)");
    dev.invalidateStaging(s);
    return s.data();
}

} // namespace Platform::Gpu
