// The immediate context's life and its submissions: the command buffers it
// records into, the per-draw memory they use, submitting, waiting for and
// retiring them, the thread that holds the context, and the counters.
#include "platform/gpu/vulkan_private.h"
#include "platform/os/project_hold.h"
#include "platform/os/timeline.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace Platform::Gpu {

namespace {
constexpr uint32_t RingChunkSize = 4u << 20;
// The bound for a thread that holds the project.
constexpr size_t HeldSubmissionsInFlight = 12;
} // namespace

int32_t VulkanContext::initialise()
{
    const VkCommandPoolCreateInfo pi{
        .sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
        .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
        .queueFamilyIndex = dev.queueFamily,
    };
    VkResult r = vkCreateCommandPool(dev.device, &pi, nullptr, &pool_);
    if (r != VK_SUCCESS)
        return toResult(r, "vkCreateCommandPool");
    begin();
    return Ok;
}

VulkanContext::~VulkanContext()
{
    try {
        finish();
    } catch (...) {
    }
    for (auto& p : pipelines_)
        vkDestroyPipeline(dev.device, p.second, nullptr);
    for (HostBuffer& c : freeChunks_)
        dev.destroyHostBuffer(c);
    for (HostBuffer& c : current_.chunks)
        dev.destroyHostBuffer(c);
    if (current_.fence)
        vkDestroyFence(dev.device, current_.fence, nullptr);
    for (Submission& s : spare_)
        vkDestroyFence(dev.device, s.fence, nullptr);
    vkDestroyCommandPool(dev.device, pool_, nullptr);
}

void VulkanContext::claim()
{
    const std::thread::id self = std::this_thread::get_id();
    if (user_.load(std::memory_order_relaxed) == self) {
        ++claims_;
        return;
    }
    std::thread::id none;
    if (user_.compare_exchange_strong(none, self, std::memory_order_acquire)) {
        claims_ = 1;
        lastUser_.store(self, std::memory_order_relaxed);
        return;
    }
    if (!checkThreads)
        return;
    report("the immediate context was used by a second thread while another one was using it");
#ifndef NDEBUG
    std::abort();
#endif
}

bool VulkanContext::tryClaim()
{
    const std::thread::id self = std::this_thread::get_id();
    if (user_.load(std::memory_order_relaxed) == self) {
        ++claims_;
        return true;
    }
    const std::thread::id last = lastUser_.load(std::memory_order_relaxed);
    if (last != self && last != std::thread::id())
        return false;
    std::thread::id none;
    if (!user_.compare_exchange_strong(none, self, std::memory_order_acquire))
        return false;
    claims_ = 1;
    lastUser_.store(self, std::memory_order_relaxed);
    return true;
}

void VulkanContext::release()
{
    if (user_.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return;
    if (--claims_ == 0)
        user_.store(std::thread::id(), std::memory_order_release);
}

void VulkanContext::begin()
{
    if (!spare_.empty()) {
        current_ = std::move(spare_.back());
        spare_.pop_back();
    } else {
        current_ = Submission{};
        const VkFenceCreateInfo fi{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        check(vkCreateFence(dev.device, &fi, nullptr, &current_.fence), "vkCreateFence");
    }
    current_.serial = dev.recordingSerial.load();
    chunkUsed_ = 0;
    open(current_.commands);
    boundPipeline_ = VK_NULL_HANDLE;
    dynamicDirty_ = true;
    lastVertexBuffer_ = nullptr;
}

void VulkanContext::open(VkCommandBuffer& commands)
{
    if (!commands) {
        const VkCommandBufferAllocateInfo ai{
            .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
            .commandPool = pool_,
            .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
            .commandBufferCount = 1,
        };
        check(vkAllocateCommandBuffers(dev.device, &ai, &commands), "vkAllocateCommandBuffers");
    } else {
        vkResetCommandBuffer(commands, 0);
    }
    const VkCommandBufferBeginInfo bi{
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
        .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT,
    };
    check(vkBeginCommandBuffer(commands, &bi), "vkBeginCommandBuffer");
}

VkCommandBuffer VulkanContext::earlyCommands()
{
    if (current_.earlyOpen)
        return current_.early;
    open(current_.early);
    current_.earlyOpen = true;
    // The images may come from pictures dropped in earlier submissions.
    barrier(current_.early);
    return current_.early;
}

VulkanContext::RingSlice VulkanContext::allocate(uint32_t size, uint32_t alignment)
{
    if (!current_.chunks.empty()) {
        HostBuffer& c = current_.chunks.back();
        uint64_t offset = (uint64_t(chunkUsed_) + alignment - 1) / alignment * alignment;
        if (offset + size <= c.bytes) {
            chunkUsed_ = static_cast<uint32_t>(offset + size);
            return {c.buffer, static_cast<uint32_t>(offset), c.mapped + offset};
        }
    }
    HostBuffer chunk;
    if (size <= RingChunkSize && !freeChunks_.empty()) {
        chunk = freeChunks_.back();
        freeChunks_.pop_back();
    } else if (dev.takeHostBuffer(std::max(RingChunkSize, size), false, &chunk) < 0) {
        throw std::runtime_error("out of memory for per-draw data");
    }
    chunkUsed_ = size;
    current_.chunks.push_back(chunk);
    return {chunk.buffer, 0, chunk.mapped};
}

void VulkanContext::flush()
{
    Use use(*this);
    recordPendingUploads();
    endPass();
    // A pending clear stays pending across submissions; nobody can see that
    // of a picture nobody holds.
    if (pendingClear_.texture && pendingClear_.texture.use_count() == 1)
        pendingClear_ = {};
    // Make transfer results visible to the processor once the fence signals.
    barrier(current_.commands, VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);
    check(vkEndCommandBuffer(current_.commands), "vkEndCommandBuffer");
    // Early uploads run first, and the commands see what they wrote.
    VkCommandBuffer buffers[2] = {current_.early, current_.commands};
    const bool early = current_.earlyOpen;
    if (early) {
        barrier(current_.early);
        check(vkEndCommandBuffer(current_.early), "vkEndCommandBuffer");
        current_.earlyOpen = false;
    }
    // The submission's serial on the timeline once it has run: read-backs are
    // waited for on any thread.
    const uint64_t signal = current_.serial;
    const VkTimelineSemaphoreSubmitInfo timeline{
        .sType = VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO,
        .signalSemaphoreValueCount = 1,
        .pSignalSemaphoreValues = &signal,
    };
    const VkSubmitInfo si{
        .sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
        .pNext = &timeline,
        .commandBufferCount = early ? 2u : 1u,
        .pCommandBuffers = early ? buffers : buffers + 1,
        .signalSemaphoreCount = 1,
        .pSignalSemaphores = &dev.timeline,
    };
    {
        std::lock_guard<std::mutex> lock(dev.queueMutex);
        // Marked before the device can reach the submission's end.
        if (Timeline::recording.load(std::memory_order_relaxed)) {
            Timeline::record("submit", int64_t(signal));
            dev.watchSubmissions(signal);
        }
        VkResult r = vkQueueSubmit(dev.queue, 1, &si, current_.fence);
        if (r != VK_SUCCESS)
            throw std::runtime_error("vkQueueSubmit failed (" + std::to_string(static_cast<int>(r)) + ")");
        // Only this context moves the serial on: the one begin() took is this submission's.
        dev.recordingSerial.fetch_add(1);
    }
    ++counters_.submits;
    inFlight_.push_back(std::move(current_));
    retireCompleted();
    dev.trimImages(signal);
    // The next submission records from here, also when the wait below ends
    // past its limit.
    begin();
    // Keep a bounded number of submissions in flight. A thread that holds
    // the project goes on past the bound (every edit would wait as long):
    // the device is behind then, and the frame waits for it at its next
    // point where it holds nothing (Render::FrameRun::beforeTask); only far
    // past it does it wait here.
    const size_t bound = Platform::Os::ProjectHold::mayWait() ? MaxSubmissionsInFlight : HeldSubmissionsInFlight;
    // Named whether or not the device happens to be done by then.
    if (inFlight_.size() > bound)
        Platform::Os::ProjectHold::waitPoint("the device's submissions in flight (Gpu::Context::flush)");
    while (inFlight_.size() > bound)
        waitSerial(inFlight_.front().serial, "the device's submissions in flight (Gpu::Context::flush)");
    inFlightCount_.store(inFlight_.size(), std::memory_order_relaxed);
}

void VulkanContext::waitSerial(uint64_t serial, const char* waitName)
{
    while (!inFlight_.empty() && inFlight_.front().serial <= serial) {
        Submission& s = inFlight_.front();
        if (vkGetFenceStatus(dev.device, s.fence) != VK_SUCCESS) {
            ++counters_.waits;
            Platform::Os::ProjectHold::waitPoint(waitName);
        }
        // A submitted step ends unless the device stopped working.
        const VkResult r = vkWaitForFences(dev.device, 1, &s.fence, VK_TRUE, dev.stepLimitNs());
        if (r == VK_TIMEOUT)
            throw DeviceWaitTimeout(std::string(waitName) + ": the device has not run the step " +
                                    std::to_string(s.serial) + " within its limit");
        check(r, "vkWaitForFences");
        retireCompleted();
    }
}

void VulkanContext::retireCompleted()
{
    while (!inFlight_.empty()) {
        Submission& s = inFlight_.front();
        if (vkGetFenceStatus(dev.device, s.fence) != VK_SUCCESS)
            break;
        vkResetFences(dev.device, 1, &s.fence);
        completedSerial_ = s.serial;
        for (HostBuffer& c : s.chunks) {
            if (c.bytes == RingChunkSize && freeChunks_.size() < 4)
                freeChunks_.push_back(c);
            else
                dev.poolHostBuffer(c);
        }
        s.chunks.clear();
        for (HostBuffer& u : s.uploads)
            dev.poolHostBuffer(u);
        s.uploads.clear();
        spare_.push_back(std::move(s));
        inFlight_.pop_front();
    }
    inFlightCount_.store(inFlight_.size(), std::memory_order_relaxed);
    dev.collect(completedSerial_, false);
}

Context::Counters VulkanContext::counters() const
{
    Counters c = counters_;
    c.hostWrites = dev.hostWrites.load(std::memory_order_relaxed);
    c.waits += dev.readWaits.load(std::memory_order_relaxed);
    return c;
}

void VulkanContext::finish()
{
    Platform::Os::ProjectHold::waitPoint("the device's end (Gpu::Context::finish)");
    Use use(*this);
    flush();
    waitSerial(UINT64_MAX, "the device's end (Gpu::Context::finish)");
}

} // namespace Platform::Gpu
