// Memory of the device: memory types, host buffers and their pool, the pool of
// dropped pictures' images, and handles freed once the device is done with them.
#include "platform/gpu/vulkan_private.h"
#include "platform/os/project_hold.h"

#include <algorithm>

namespace Platform::Gpu {

namespace {
// Host buffers kept for reuse, at most.
constexpr uint64_t HostPoolLimit = 256ull << 20;
// A pooled image nobody asked for during this many submissions is freed.
constexpr uint64_t ImageIdleSubmissions = 8;
} // namespace

size_t ImageKeyHash::operator()(const ImageKey& k) const
{
    return static_cast<size_t>(Os::fnv1aBytes(&k, sizeof(k)));
}

int32_t VulkanDevice::findMemory(uint32_t typeBits, VkMemoryPropertyFlags want, VkMemoryPropertyFlags prefer,
                                 uint32_t* index) const
{
    int found = -1;
    for (uint32_t i = 0; i < memoryProperties.memoryTypeCount; ++i) {
        VkMemoryPropertyFlags f = memoryProperties.memoryTypes[i].propertyFlags;
        if (!(typeBits & (1u << i)) || (f & want) != want)
            continue;
        if ((f & prefer) == prefer) {
            *index = i;
            return Ok;
        }
        if (found < 0)
            found = static_cast<int>(i);
    }
    if (found < 0)
        return fail(ErrorUnsupported, "no memory type for the resource");
    *index = static_cast<uint32_t>(found);
    return Ok;
}

int32_t VulkanDevice::allocateMemory(const VkMemoryRequirements& req, VkMemoryPropertyFlags want,
                                     VkMemoryPropertyFlags prefer, VkDeviceMemory* out, uint32_t* type)
{
    int32_t hr = findMemory(req.memoryTypeBits, want, prefer, type);
    if (hr < 0)
        return hr;
    const VkMemoryAllocateInfo mi{
        .sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
        .allocationSize = req.size,
        .memoryTypeIndex = *type,
    };
    return toResult(vkAllocateMemory(device, &mi, nullptr, out), "vkAllocateMemory");
}

int32_t VulkanDevice::createHostBuffer(uint64_t bytes, bool readBack, HostBuffer* out)
{
    HostBuffer h{.bytes = bytes, .readBack = readBack};
    const VkBufferCreateInfo bi{
        .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
        .size = bytes,
        .usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                 VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
    };
    VkResult r = vkCreateBuffer(device, &bi, nullptr, &h.buffer);
    if (r != VK_SUCCESS)
        return toResult(r, "vkCreateBuffer");
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device, h.buffer, &req);
    uint32_t type = 0;
    // Read-backs want memory the processor caches; uploads write once and need not.
    VkMemoryPropertyFlags prefer = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | (readBack ? VK_MEMORY_PROPERTY_HOST_CACHED_BIT : 0);
    int32_t hr = allocateMemory(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, prefer, &h.memory, &type);
    void* mapped = nullptr;
    if (hr >= 0)
        hr = toResult(vkBindBufferMemory(device, h.buffer, h.memory, 0), "vkBindBufferMemory");
    if (hr >= 0)
        hr = toResult(vkMapMemory(device, h.memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
    if (hr < 0) {
        destroyHostBuffer(h);
        return hr;
    }
    h.coherent = (memoryProperties.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
    h.mapped = static_cast<uint8_t*>(mapped);
    *out = h;
    return Ok;
}

void VulkanDevice::destroyHostBuffer(HostBuffer& h)
{
    if (h.buffer)
        vkDestroyBuffer(device, h.buffer, nullptr);
    if (h.memory)
        vkFreeMemory(device, h.memory, nullptr);
    h = HostBuffer{};
}

int32_t VulkanDevice::takeHostBuffer(uint64_t bytes, bool readBack, HostBuffer* out)
{
    {
        std::lock_guard<std::mutex> lock(hostMutex_);
        // The smallest that holds it, if not more than twice as large.
        auto best = hostPool_.end();
        for (auto it = hostPool_.begin(); it != hostPool_.end(); ++it)
            if (it->readBack == readBack && it->bytes >= bytes && it->bytes <= 2 * bytes &&
                (best == hostPool_.end() || it->bytes < best->bytes))
                best = it;
        if (best != hostPool_.end()) {
            *out = *best;
            out->takenAt = takes_.fetch_add(1, std::memory_order_relaxed) + 1;
            hostPoolBytes_ -= best->bytes;
            hostPool_.erase(best);
            return Ok;
        }
    }
    const int32_t hr = createHostBuffer(bytes, readBack, out);
    if (hr >= 0)
        out->takenAt = takes_.fetch_add(1, std::memory_order_relaxed) + 1;
    return hr;
}

void VulkanDevice::poolHostBuffer(HostBuffer host)
{
    if (!host.buffer)
        return;
    std::lock_guard<std::mutex> lock(hostMutex_);
    hostPool_.push_back(host);
    hostPoolBytes_ += host.bytes;
    // The oldest go first.
    while (hostPoolBytes_ > HostPoolLimit && !hostPool_.empty()) {
        hostPoolBytes_ -= hostPool_.front().bytes;
        destroyHostBuffer(hostPool_.front());
        hostPool_.erase(hostPool_.begin());
    }
}

uint64_t VulkanDevice::completedSerial() const
{
    uint64_t value = 0;
    vkGetSemaphoreCounterValue(device, timeline, &value);
    return value;
}

void VulkanDevice::unpool(const PooledImage& p)
{
    imagePoolBytes_ -= p.image.bytes;
    if (p.oversized)
        oversizedBytes_ = 0;
}

bool VulkanDevice::fromPool(const ImageKey& key, Reuse reuse, DeviceImage* out, uint64_t* droppedAt,
                            uint64_t content, bool* holding, bool* waiting)
{
    std::lock_guard<std::mutex> lock(imageMutex_);
    *waiting = false;
    auto found = imagePool_.find(key);
    if (found == imagePool_.end() || found->second.empty())
        return false;
    std::vector<PooledImage>& images = found->second;
    // The one dropped last: its memory is the most likely to be at hand.
    // Else the oldest (the device's work runs in order), if it is old enough.
    auto taken = std::prev(images.end());
    if (reuse == Reuse::Submitted)
        taken = images.front().droppedAt < recordingSerial.load() ? images.begin() : images.end();
    else if (reuse == Reuse::Finished)
        taken = images.front().droppedAt <= completedSerial() ? images.begin() : images.end();
    // An image that holds the contents wanted is read only: at once.
    if (content) {
        auto same = std::find_if(images.begin(), images.end(),
                                 [&](const PooledImage& p) { return p.image.content == content; });
        if (same != images.end()) {
            taken = same;
            if (holding)
                *holding = true;
        }
    }
    if (taken == images.end()) {
        *waiting = true; // pooled, but the device may still use it
        return false;
    }
    *out = taken->image;
    out->takenAt = takes_.fetch_add(1, std::memory_order_relaxed) + 1;
    *droppedAt = taken->droppedAt;
    unpool(*taken);
    images.erase(taken);
    return true;
}

int32_t VulkanDevice::takeImage(const ImageKey& key, VkFormat format, Reuse reuse, DeviceImage* out,
                                uint64_t* droppedAt, uint64_t content, bool* holding)
{
    *droppedAt = 0;
    if (holding)
        *holding = false;
    bool waiting = false;
    if (fromPool(key, reuse, out, droppedAt, content, holding, &waiting))
        return Ok;
    // A picture larger than the pool holds is not made beside another one
    // the device has yet to let go of (dropped behind it, or pooled and still
    // in use): unless another thread records meanwhile, the device finishes
    // first, which frees or hands back that memory. Large pictures drawn one
    // after another then take one picture's memory, not one each.
    const uint64_t bytes = uint64_t(texelWidth(key.format, key.width)) * formatInfo(key.format).texelBytes *
                           key.height * key.samples;
    // Not by a thread that holds the project (Platform::Os::ProjectHold): it
    // waits at its frame's next point where it holds nothing.
    if (bytes > imagePoolLimit_.load(std::memory_order_relaxed) && (waiting || retiredImageBytes() > 0) && immediate &&
        Platform::Os::ProjectHold::mayWait() && immediate->tryClaim()) {
        immediate->finish();
        immediate->release();
        if (fromPool(key, reuse, out, droppedAt, content, holding, &waiting))
            return Ok;
    }
    DeviceImage image;
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (key.bind & BindShaderResource)
        usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (key.bind & BindRenderTarget)
        usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (key.bind & BindUnorderedAccess)
        usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    VkImageFormatProperties ifp;
    // Linear where the device takes the format and use that way (single samples only).
    const bool linear = facts_.linearPictures && key.samples == 1 &&
                        vkGetPhysicalDeviceImageFormatProperties(physical, format, VK_IMAGE_TYPE_2D,
                                                                 VK_IMAGE_TILING_LINEAR, usage, 0, &ifp) == VK_SUCCESS &&
                        ifp.maxExtent.width >= texelWidth(key.format, key.width) && ifp.maxExtent.height >= key.height;
    const VkImageTiling tiling = linear ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL;
    const VkImageCreateInfo ii{
        .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
        .imageType = VK_IMAGE_TYPE_2D,
        .format = format,
        .extent = {texelWidth(key.format, key.width), key.height, 1},
        .mipLevels = 1,
        .arrayLayers = 1,
        .samples = static_cast<VkSampleCountFlagBits>(key.samples),
        .tiling = tiling,
        .usage = usage,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        // The processor's writes into a linear image before its first use survive the layout change.
        .initialLayout = linear ? VK_IMAGE_LAYOUT_PREINITIALIZED : VK_IMAGE_LAYOUT_UNDEFINED,
    };
    if (vkGetPhysicalDeviceImageFormatProperties(physical, format, VK_IMAGE_TYPE_2D, tiling, usage, 0, &ifp) !=
            VK_SUCCESS ||
        !(ifp.sampleCounts & ii.samples))
        return fail(ErrorInvalidArg, "the device has no picture of this format, use and sample count");
    VkResult r = vkCreateImage(device, &ii, nullptr, &image.image);
    if (r != VK_SUCCESS)
        return toResult(r, "vkCreateImage");
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device, image.image, &req);
    uint32_t type = 0;
    int32_t hr = linear ? allocateMemory(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                         VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
                                         &image.memory, &type)
                        : allocateMemory(req, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &image.memory, &type);
    if (hr >= 0)
        hr = toResult(vkBindImageMemory(device, image.image, image.memory, 0), "vkBindImageMemory");
    if (hr >= 0 && linear) {
        void* mapped = nullptr;
        hr = toResult(vkMapMemory(device, image.memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
        const VkImageSubresource first{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
        VkSubresourceLayout layout{};
        vkGetImageSubresourceLayout(device, image.image, &first, &layout);
        image.mapped = static_cast<uint8_t*>(mapped) + layout.offset;
        image.rowPitch = layout.rowPitch;
        image.coherent = (memoryProperties.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
    }
    if (hr < 0) {
        destroyImage(image);
        return hr;
    }
    image.bytes = req.size;
    image.takenAt = takes_.fetch_add(1, std::memory_order_relaxed) + 1;
    {
        std::lock_guard<std::mutex> lock(imageMutex_);
        imageBytes_ += image.bytes;
        imagePeak_ = std::max(imagePeak_, imageBytes_);
    }
    *out = image;
    return Ok;
}

void VulkanDevice::dropImage(const ImageKey& key, DeviceImage image)
{
    if (!image.image)
        return;
    // The queue runs in order and every pass, copy and clear starts behind a
    // barrier, so the next picture may write this image at once: its first
    // command is recorded after every command that used it here.
    std::lock_guard<std::mutex> lock(imageMutex_);
    if (imagePoolBytes_ - oversizedBytes_ + image.bytes <= imagePoolLimit_.load(std::memory_order_relaxed)) {
        imagePool_[key].push_back({image, recordingSerial.load()});
        imagePoolBytes_ += image.bytes;
        return;
    }
    // One picture of named contents larger than the room left is kept too,
    // in place of the last one: a large picture drawn frame after frame is
    // written once and held once.
    if (image.content) {
        for (auto& [pooledKey, images] : imagePool_)
            for (auto p = images.begin(); p != images.end(); ++p)
                if (p->oversized) {
                    imageBytes_ -= p->image.bytes;
                    Garbage g;
                    g.image = p->image;
                    retire(std::move(g));
                    unpool(*p);
                    images.erase(p);
                    break;
                }
        imagePool_[key].push_back({image, recordingSerial.load(), true});
        imagePoolBytes_ += image.bytes;
        oversizedBytes_ = image.bytes;
        return;
    }
    imageBytes_ -= image.bytes;
    Garbage g;
    g.image = image;
    retire(std::move(g));
}

void VulkanDevice::destroyImage(DeviceImage& image)
{
    for (VkImageView v : image.views)
        if (v)
            vkDestroyImageView(device, v, nullptr);
    if (image.image)
        vkDestroyImage(device, image.image, nullptr);
    if (image.memory)
        vkFreeMemory(device, image.memory, nullptr);
    image = DeviceImage{};
}

void VulkanDevice::trimImages(uint64_t serial, bool everything)
{
    std::lock_guard<std::mutex> lock(imageMutex_);
    for (auto& [key, images] : imagePool_) {
        auto idle = [&](const PooledImage& p) { return everything || p.droppedAt + ImageIdleSubmissions < serial; };
        for (const PooledImage& p : images)
            if (idle(p)) {
                unpool(p);
                imageBytes_ -= p.image.bytes;
                Garbage g;
                g.image = p.image;
                retire(std::move(g));
            }
        std::erase_if(images, idle);
    }
    std::erase_if(imagePool_, [](const auto& entry) { return entry.second.empty(); });
}

MemoryCounters VulkanDevice::memory() const
{
    MemoryCounters m;
    {
        std::lock_guard<std::mutex> lock(imageMutex_);
        m = {imageBytes_, imagePeak_, imagePoolBytes_, retiredImageBytes(), retiredPeak_.load(std::memory_order_relaxed)};
    }
    std::lock_guard<std::mutex> lock(hostMutex_);
    m.hostPooled = hostPoolBytes_;
    return m;
}

void VulkanDevice::setMemoryLimits(const MemoryLimits& limits)
{
    imagePoolLimit_.store(limits.pooled, std::memory_order_relaxed);
    retiredLimit_.store(limits.retired, std::memory_order_relaxed);
}

void VulkanDevice::freePooledMemory(uint64_t takenUpTo)
{
    // Each pooled image goes at once when the device has run the submission
    // that last used it, else after it; so do the retired ones. One taken
    // after the mark is later work's (a frame drawn after the work that
    // ended) and stays.
    auto later = [takenUpTo](uint64_t takenAt) { return takenAt > takenUpTo; };
    std::vector<DeviceImage> finished;
    {
        std::lock_guard<std::mutex> lock(imageMutex_);
        const uint64_t completed = completedSerial();
        for (auto& [key, images] : imagePool_)
            std::erase_if(images, [&](const PooledImage& p) {
                if (later(p.image.takenAt))
                    return false;
                unpool(p);
                imageBytes_ -= p.image.bytes;
                if (p.droppedAt <= completed) {
                    finished.push_back(p.image);
                } else {
                    Garbage g;
                    g.image = p.image;
                    retire(std::move(g));
                }
                return true;
            });
        std::erase_if(imagePool_, [](const auto& entry) { return entry.second.empty(); });
    }
    for (DeviceImage& image : finished)
        destroyImage(image);
    std::vector<HostBuffer> hosts;
    {
        std::lock_guard<std::mutex> lock(hostMutex_);
        auto kept = std::stable_partition(hostPool_.begin(), hostPool_.end(),
                                   [&](const HostBuffer& h) { return later(h.takenAt); });
        hosts.assign(kept, hostPool_.end());
        hostPool_.erase(kept, hostPool_.end());
        for (const HostBuffer& h : hosts)
            hostPoolBytes_ -= h.bytes;
    }
    for (HostBuffer& h : hosts)
        destroyHostBuffer(h);
    collect(completedSerial(), false);
}

void VulkanDevice::resetMemoryPeak()
{
    std::lock_guard<std::mutex> lock(imageMutex_);
    imagePeak_ = imageBytes_;
    retiredPeak_.store(retiredImageBytes(), std::memory_order_relaxed);
}

void VulkanDevice::retire(Garbage g)
{
    g.serial = recordingSerial.load();
    if (g.image.image) {
        const uint64_t now = retiredImageBytes_.fetch_add(g.image.bytes, std::memory_order_relaxed) + g.image.bytes;
        uint64_t peak = retiredPeak_.load(std::memory_order_relaxed);
        while (now > peak && !retiredPeak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
    }
    std::lock_guard<std::mutex> lock(garbageMutex_);
    garbage_.push_back(std::move(g));
}

void VulkanDevice::shaderDestroyed(uint64_t id)
{
    std::lock_guard<std::mutex> lock(garbageMutex_);
    deadShaders_.push_back(id);
}

void VulkanDevice::collect(uint64_t completedSerial, bool all)
{
    std::vector<uint64_t> dead;
    std::deque<Garbage> ready;
    {
        std::lock_guard<std::mutex> lock(garbageMutex_);
        dead.swap(deadShaders_);
        while (!garbage_.empty() && (all || garbage_.front().serial <= completedSerial)) {
            ready.push_back(std::move(garbage_.front()));
            garbage_.pop_front();
        }
    }
    if (immediate)
        for (uint64_t id : dead)
            immediate->purgeShader(id);
    for (Garbage& g : ready) {
        if (g.image.image)
            retiredImageBytes_.fetch_sub(g.image.bytes, std::memory_order_relaxed);
        if (g.pipeline)
            vkDestroyPipeline(device, g.pipeline, nullptr);
        if (g.module)
            vkDestroyShaderModule(device, g.module, nullptr);
        if (g.sampler)
            vkDestroySampler(device, g.sampler, nullptr);
        destroyImage(g.image);
        if (g.poolHost && !all)
            poolHostBuffer(g.host);
        else
            destroyHostBuffer(g.host);
    }
}

void VulkanDevice::queueUpload(PendingUpload upload)
{
    std::lock_guard<std::mutex> lock(uploadMutex_);
    uploads_.push_back(std::move(upload));
    uploadsPending.store(true, std::memory_order_release);
}

std::vector<PendingUpload> VulkanDevice::takeUploads()
{
    std::vector<PendingUpload> taken;
    std::lock_guard<std::mutex> lock(uploadMutex_);
    taken.swap(uploads_);
    uploadsPending.store(false, std::memory_order_relaxed);
    return taken;
}

} // namespace Platform::Gpu
