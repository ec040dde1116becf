// The device on Vulkan 1.3: instance and device creation with the features
// the layer uses, and the creation of pictures, views, shaders, samplers and
// read-back buffers. Resource creation is thread-safe.
#include "platform/gpu/spirv.h"
#include "platform/gpu/vulkan_private.h"
#include "platform/os/project_hold.h"
#include "platform/os/thread_start.h"
#include "platform/os/timeline.h"

#include <algorithm>
#include <chrono>
#include <dlfcn.h>
#include <cstring>

namespace Platform::Gpu {

namespace {
// Held by report for the whole call of the handler and by setValidationHandler for the swap, so
// messages from several threads reach the handler one at a time and a swap waits for a call in
// progress. The handler must not call either function itself: a std::mutex cannot be taken twice
// by the same thread.
std::mutex handlerMutex;
std::function<void(const char*)> validationHandler;

// A missing message is passed on as an empty string, so the handler gets a valid pointer either
// way. VK_FALSE lets the Vulkan call that caused the message go on; VK_TRUE would make it fail.
VKAPI_ATTR VkBool32 VKAPI_CALL debugCallback(VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT,
                                             const VkDebugUtilsMessengerCallbackDataEXT* data, void*)
{
    report(data && data->pMessage ? data->pMessage : "");
    return VK_FALSE;
}

// Counted atomically because textures may be created on several threads at once. The first texture
// gets 1.
std::atomic<uint64_t> nextTextureId{1};

// The largest side in pixels, for pictures and read-back buffers alike. The failure text in
// startTexture spells the number out, so the two change together.
constexpr uint32_t MaxSide = 16384;
constexpr uint32_t StagingPitchAlignment = 256;

// The first call asks for the number of layers and the second fills the array. With no layers
// installed the list is empty and the answer is false.
bool validationLayerInstalled()
{
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> props(count);
    vkEnumerateInstanceLayerProperties(&count, props.data());
    return std::any_of(props.begin(), props.end(), [](const VkLayerProperties& p) {
        return std::strcmp(p.layerName, "VK_LAYER_KHRONOS_validation") == 0;
    });
}
} // namespace

void report(const char* message)
{
    std::lock_guard<std::mutex> lock(handlerMutex);
    if (validationHandler)
        validationHandler(message);
}

// ---------------------------------------------------------------------------
// Resources.

VulkanTexture::VulkanTexture(VulkanDevice& device, const TextureDesc& desc) : device(device)
{
    desc_ = desc;
    id_ = nextTextureId++;
}

// The image is not destroyed here but handed to dropImage, under a key of the same five fields
// that startTexture passes to takeImage. The two keys have to agree, or an image would be filed
// under a description that requests for its kind do not use.
VulkanTexture::~VulkanTexture()
{
    device.dropImage(ImageKey{desc_.width, desc_.height, desc_.format, desc_.bind, desc_.samples}, image);
}

// Makes a view the first time its kind is asked for and keeps it in the image's own slot, so later
// calls return the same handle. The slots belong to the image and not to the texture object, so
// they go along when the destructor hands the image to dropImage. The lock keeps two threads from
// both finding a slot empty and creating the view twice.
VkImageView VulkanTexture::view(ViewKind kind)
{
    std::lock_guard<std::mutex> lock(viewMutex_);
    VkImageView& slot = image.views[static_cast<size_t>(kind)];
    if (slot)
        return slot;
    // Without this structure the view would take over every usage the image was made with. It is
    // narrowed to the single usage its kind needs.
    const VkImageViewUsageCreateInfo usage{
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO,
        .usage = VkImageUsageFlags(kind == ViewKind::ShaderResource ? VK_IMAGE_USAGE_SAMPLED_BIT
                                   : kind == ViewKind::RenderTarget ? VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT
                                                                    : VK_IMAGE_USAGE_STORAGE_BIT),
    };
    // The read swizzle is given to shader-resource views alone: Vulkan demands the identity
    // mapping, which the empty VkComponentMapping is, for storage images and colour attachments.
    // The range is one mip level and one layer.
    const VkImageViewCreateInfo vi{
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .pNext = &usage,
        .image = image.image,
        .viewType = VK_IMAGE_VIEW_TYPE_2D,
        .format = vkFormat,
        .components = kind == ViewKind::ShaderResource ? readSwizzle(format()) : VkComponentMapping{},
        .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1},
    };
    // The slot is cleared on failure, so that the next call tries again instead of returning a
    // handle of unknown value. The caller sees null.
    if (vkCreateImageView(device.device, &vi, nullptr, &slot) != VK_SUCCESS)
        slot = VK_NULL_HANDLE;
    return slot;
}

// The sampler goes to retire instead of being destroyed on the spot, because commands already
// handed to the device may still read through it.
VulkanSampler::~VulkanSampler()
{
    Garbage g;
    g.sampler = sampler;
    device.retire(std::move(g));
}

// The loan is given back first, whether or not a buffer exists. A staging that has not taken
// read-back memory, as createStaging leaves it, has no host buffer, and nothing is retired then.
VulkanStaging::~VulkanStaging()
{
    lend(nullptr);
    if (!host.buffer)
        return;
    Garbage g;
    g.host = host;
    g.poolHost = true;
    device.retire(std::move(g));
}

// Keeps the picture's lent count equal to the number of stagings that point at it: the old picture
// loses one before the new one gains one. The shared pointer keeps the picture alive for the
// length of the loan, and lend(nullptr) ends it. Two stagings reading one picture give a count of
// 2, and dropping one of them leaves 1.
void VulkanStaging::lend(std::shared_ptr<VulkanTexture> picture)
{
    if (lentFrom)
        lentFrom->lent.fetch_sub(1, std::memory_order_acq_rel);
    lentFrom = std::move(picture);
    if (lentFrom)
        lentFrom->lent.fetch_add(1, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------
// Creation.

int32_t VulkanDevice::initialise(const DeviceOptions& options)
{
#if defined(__SANITIZE_THREAD__)
    // Under the thread checker the software driver and the validation layer
    // are loaded before the loader first opens them, and stay: what happens
    // inside them is left out by library (scripts/tsan.supp, called_from_lib),
    // which the checker refuses for a library that is unloaded.
    for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
        ::dlopen(library, RTLD_NOW | RTLD_NODELETE);
#endif
    const VkApplicationInfo app{
        .sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
        .pApplicationName = "velmora2",
        .apiVersion = VK_API_VERSION_1_3,
    };
    std::vector<const char*> layers, extensions;
    // Vulkan refuses to create an instance that names a layer it cannot find. So a missing layer
    // turns validation off, with a report, and the device still comes up.
    bool validation = options.validation && validationLayerInstalled();
    if (validation) {
        layers.push_back("VK_LAYER_KHRONOS_validation");
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    } else if (options.validation) {
        report("the validation layer is not installed");
    }
    // Hazards between commands (a read of what an earlier one wrote without a
    // barrier between them) are reported like any other validation message.
    const VkValidationFeatureEnableEXT enabled[] = {VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
    const VkValidationFeaturesEXT features{
        .sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT,
        .enabledValidationFeatureCount = 1,
        .pEnabledValidationFeatures = enabled,
    };
    // The validation features are chained in only when their extension is in the list above;
    // without it the structure has no place in the chain.
    const VkInstanceCreateInfo ici{
        .sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
        .pNext = validation ? &features : nullptr,
        .pApplicationInfo = &app,
        .enabledLayerCount = static_cast<uint32_t>(layers.size()),
        .ppEnabledLayerNames = layers.data(),
        .enabledExtensionCount = static_cast<uint32_t>(extensions.size()),
        .ppEnabledExtensionNames = extensions.data(),
    };
    VkResult r = vkCreateInstance(&ici, nullptr, &instance);
    if (r != VK_SUCCESS)
        return toResult(r, "vkCreateInstance");
    // The messenger functions belong to an extension, so they are looked up through the instance
    // at run time, here and again in the destructor. The messenger passes on warnings and errors;
    // informational messages are not asked for.
    if (validation) {
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
        const VkDebugUtilsMessengerCreateInfoEXT mi{
            .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT,
            .messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
            .messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT,
            .pfnUserCallback = debugCallback,
        };
        if (create)
            create(instance, &mi, nullptr, &messenger);
    }

    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
#if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers the drivers and layers the loader opened stay loaded
    // to the end, so that what they still hold at exit is reported under their
    // library names (scripts/lsan.supp) rather than as an unknown module.
    for (const char* library : {"libvulkan_lvp.so", "libvulkan_radeon.so", "libvulkan_intel.so",
                                "libvulkan_intel_hasvk.so", "libVkLayer_khronos_validation.so"})
        ::dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
    // Prefer a real graphics processor; the software rasteriser serves when
    // there is none (and in tests).
    int best = -1;
    // Each device that reaches Vulkan 1.3 gets a score: 4 for discrete, 3 for integrated, 1 for a
    // processor, 2 for the rest. The comparison is strict, so the first of equals stays. With a
    // software device, an integrated one and two discrete ones in that order, best goes 1, 3, 4
    // and the second discrete device is passed over.
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(d, &p);
        if (p.apiVersion < VK_API_VERSION_1_3)
            continue;
        int score = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU     ? 4
                    : p.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ? 3
                    : p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU            ? 1
                                                                             : 2;
        if (score > best) {
            best = score;
            physical = d;
        }
    }
    // Reached with a null handle both when no device was listed and when each one was older than
    // 1.3.
    if (!physical)
        return fail(ErrorUnsupported, "no Vulkan 1.3 device");
    vkGetPhysicalDeviceProperties(physical, &properties);
    facts_.name = properties.deviceName;
    facts_.apiVersion = properties.apiVersion;
    facts_.software = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    // Linear pictures are used when asked for by name, or under Auto when the chosen device is a
    // software one; any other choice leaves them off.
    facts_.linearPictures = options.pictures == PictureLayout::Linear ||
                            (options.pictures == PictureLayout::Auto && facts_.software);
    vkGetPhysicalDeviceMemoryProperties(physical, &memoryProperties);

    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, families.data());
    constexpr VkQueueFlags Wanted = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
    // One family has to do both kinds of work, because a single queue is created from it below.
    // Vulkan names families by their position in this list, which is why the distance from its
    // start is the index.
    auto family = std::find_if(families.begin(), families.end(),
                               [&](const VkQueueFamilyProperties& f) { return (f.queueFlags & Wanted) == Wanted; });
    if (family == families.end())
        return fail(ErrorUnsupported, "no queue family for both drawing and computing");
    queueFamily = static_cast<uint32_t>(family - families.begin());

    uint32_t extCount = 0;
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &extCount, nullptr);
    std::vector<VkExtensionProperties> exts(extCount);
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &extCount, exts.data());
    auto hasExt = [&](const char* name) {
        return std::any_of(exts.begin(), exts.end(),
                           [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
    };
    // Checked before the device is made, since the descriptor set layout further down is created
    // for pushed descriptors and has no other form to fall back on.
    if (!hasExt(VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME))
        return fail(ErrorUnsupported, "the device lacks " VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME);
    std::vector<const char*> deviceExtensions{VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME};

    // What the device offers.
    VkPhysicalDeviceRobustness2FeaturesEXT robust2{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
    VkPhysicalDeviceFragmentShaderInterlockFeaturesEXT interlock{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADER_INTERLOCK_FEATURES_EXT};
    VkPhysicalDeviceVulkan12Features f12{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceVulkan13Features f13{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES, .pNext = &f12};
    VkPhysicalDeviceFeatures2 f2{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, .pNext = &f13};
    // tail points at the last pNext of the query chain, so each optional structure is linked in
    // without knowing which came before. With both extensions the chain runs f2, f13, f12,
    // robust2, interlock; with neither it ends at f12. The one query at its end fills them all.
    void** tail = &f12.pNext;
    const bool haveRobust2 = hasExt(VK_EXT_ROBUSTNESS_2_EXTENSION_NAME);
    const bool haveInterlock = hasExt(VK_EXT_FRAGMENT_SHADER_INTERLOCK_EXTENSION_NAME);
    if (haveRobust2) {
        *tail = &robust2;
        tail = &robust2.pNext;
    }
    if (haveInterlock) {
        *tail = &interlock;
        tail = &interlock.pNext;
    }
    vkGetPhysicalDeviceFeatures2(physical, &f2);
    // Read-backs are waited for on any thread through a timeline of submissions.
    if (!f13.dynamicRendering || !f12.timelineSemaphore)
        return fail(ErrorUnsupported, "the device lacks dynamic rendering or timeline semaphores");

    // Enable only what is used.
    VkPhysicalDeviceVulkan12Features e12{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES,
        .timelineSemaphore = VK_TRUE,
    };
    // Asking for a feature the device lacks makes vkCreateDevice fail. So the optional ones, here
    // and in e2 below, copy what the query returned, while dynamic rendering and the timeline
    // semaphore can be set outright because they were checked above.
    VkPhysicalDeviceVulkan13Features e13{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES,
        .pNext = &e12,
        .robustImageAccess = f13.robustImageAccess,
        .shaderDemoteToHelperInvocation = f13.shaderDemoteToHelperInvocation,
        .dynamicRendering = VK_TRUE,
        .maintenance4 = f13.maintenance4,
    };
    VkPhysicalDeviceFeatures2 e2{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, .pNext = &e13};
    e2.features.robustBufferAccess = f2.features.robustBufferAccess;
    e2.features.dualSrcBlend = f2.features.dualSrcBlend;
    e2.features.independentBlend = f2.features.independentBlend;
    e2.features.fillModeNonSolid = f2.features.fillModeNonSolid;
    e2.features.fragmentStoresAndAtomics = f2.features.fragmentStoresAndAtomics;
    e2.features.shaderStorageImageWriteWithoutFormat = f2.features.shaderStorageImageWriteWithoutFormat;
    e2.features.depthClamp = f2.features.depthClamp;
    // The same linking starts again for the second chain, the one that enables features. er2 and
    // ei are declared outside the branches because vkCreateDevice reads them through the chain
    // after the branches have ended.
    tail = &e12.pNext;
    VkPhysicalDeviceRobustness2FeaturesEXT er2{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
    VkPhysicalDeviceFragmentShaderInterlockFeaturesEXT ei{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADER_INTERLOCK_FEATURES_EXT};
    if (haveRobust2) {
        deviceExtensions.push_back(VK_EXT_ROBUSTNESS_2_EXTENSION_NAME);
        // Vulkan allows robustBufferAccess2 only together with the core robustBufferAccess, so the
        // stronger one is dropped when the basic one is not there.
        er2.robustBufferAccess2 = robust2.robustBufferAccess2 && f2.features.robustBufferAccess;
        er2.robustImageAccess2 = robust2.robustImageAccess2;
        er2.nullDescriptor = robust2.nullDescriptor;
        *tail = &er2;
        tail = &er2.pNext;
    }
    // The extension being listed is not enough: the pixel interlock is a feature bit of its own.
    // facts_.fragmentInterlock is set in the same branch that enables it, so it cannot claim more
    // than the device was created with.
    if (haveInterlock && interlock.fragmentShaderPixelInterlock) {
        deviceExtensions.push_back(VK_EXT_FRAGMENT_SHADER_INTERLOCK_EXTENSION_NAME);
        ei.fragmentShaderPixelInterlock = VK_TRUE;
        *tail = &ei;
        tail = &ei.pNext;
        facts_.fragmentInterlock = true;
    }
    // er2 starts zeroed and is filled in only when the extension exists, so this one test covers
    // both a missing extension and a missing feature.
    if (!er2.nullDescriptor)
        return fail(ErrorUnsupported, "the device lacks null descriptors"); // unbound slots must read as nothing

    const float priority = 1.0f;
    const VkDeviceQueueCreateInfo qi{
        .sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
        .queueFamilyIndex = queueFamily,
        .queueCount = 1,
        .pQueuePriorities = &priority,
    };
    const VkDeviceCreateInfo di{
        .sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
        .pNext = &e2,
        .queueCreateInfoCount = 1,
        .pQueueCreateInfos = &qi,
        .enabledExtensionCount = static_cast<uint32_t>(deviceExtensions.size()),
        .ppEnabledExtensionNames = deviceExtensions.data(),
    };
    r = vkCreateDevice(physical, &di, nullptr, &device);
    if (r != VK_SUCCESS)
        return toResult(r, "vkCreateDevice");
    vkGetDeviceQueue(device, queueFamily, 0, &queue);
    // The function comes from an extension, so its address is fetched from the device and tested
    // here, before any command could call through a null pointer.
    pushDescriptorSet = reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(vkGetDeviceProcAddr(device, "vkCmdPushDescriptorSetKHR"));
    if (!pushDescriptorSet)
        return fail(ErrorUnsupported, "vkGetDeviceProcAddr(vkCmdPushDescriptorSetKHR) found nothing");

    // The one binding scheme of every shader.
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    // Gives each slot a binding number of its own holding one descriptor: a base of 10 with 3
    // slots would yield bindings 10, 11 and 12. createShader tests every shader against the same
    // bases and counts, so a change to a range has to suit both places.
    auto add = [&](uint32_t base, uint32_t n, VkDescriptorType type, VkShaderStageFlags stages) {
        for (uint32_t i = 0; i < n; ++i)
            bindings.push_back({base + i, type, 1, stages, nullptr});
    };
    const VkShaderStageFlags pc = VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;
    add(ConstantBufferBase, ConstantBufferSlots, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, pc);
    // Vertex shaders have their own range of constant buffers, apart from the one the pixel and
    // compute stages share, so the two do not overwrite each other's slots. They get no textures,
    // samplers or storage images, and createShader refuses a vertex shader that declares one.
    add(VertexConstantBufferBase, ConstantBufferSlots, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT);
    add(TextureBase, TextureSlots, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, pc);
    add(SamplerBase, SamplerSlots, VK_DESCRIPTOR_TYPE_SAMPLER, pc);
    add(UnorderedAccessBase, UnorderedAccessSlots, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, pc);
    // The push flag means that no sets are allocated from a pool: the descriptors are written into
    // the command buffer itself through pushDescriptorSet.
    const VkDescriptorSetLayoutCreateInfo li{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR,
        .bindingCount = static_cast<uint32_t>(bindings.size()),
        .pBindings = bindings.data(),
    };
    if ((r = vkCreateDescriptorSetLayout(device, &li, nullptr, &setLayout)) != VK_SUCCESS)
        return toResult(r, "vkCreateDescriptorSetLayout");
    const VkPipelineLayoutCreateInfo pli{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
        .setLayoutCount = 1,
        .pSetLayouts = &setLayout,
    };
    if ((r = vkCreatePipelineLayout(device, &pli, nullptr, &pipelineLayout)) != VK_SUCCESS)
        return toResult(r, "vkCreatePipelineLayout");
    // Unbound sampler slots behave as the platform's default sampler: linear, clamped.
    const VkSamplerCreateInfo si{
        .sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
        .magFilter = VK_FILTER_LINEAR,
        .minFilter = VK_FILTER_LINEAR,
        .addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
        .addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
        .addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
    };
    if ((r = vkCreateSampler(device, &si, nullptr, &defaultSampler)) != VK_SUCCESS)
        return toResult(r, "vkCreateSampler");
    // The semaphore counts finished steps and starts at 0, so a wait for serial 0 returns at once.
    VkSemaphoreTypeCreateInfo timelineType{
        .sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO,
        .semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE,
        .initialValue = 0,
    };
    const VkSemaphoreCreateInfo ti{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, .pNext = &timelineType};
    if ((r = vkCreateSemaphore(device, &ti, nullptr, &timeline)) != VK_SUCCESS)
        return toResult(r, "vkCreateSemaphore");
    // Has to be set before loadPipelineCache, which takes no path of its own.
    pipelineCachePath = options.pipelineCachePath;
    loadPipelineCache();

    // Comes last, because the context is given the whole device, which by now has its queue,
    // layouts, default sampler and timeline.
    immediate = std::make_unique<VulkanContext>(*this);
#ifdef NDEBUG
    // In builds with NDEBUG the context's thread checks follow the validation option; in the
    // others they are on regardless.
    immediate->checkThreads = options.validation;
#else
    immediate->checkThreads = true;
#endif
    return immediate->initialise();
}

// Also runs on a device whose initialise stopped half-way, since Device::create drops it then.
// That is why the device, the messenger and the instance are each tested. Things go in the reverse
// order of their making: what uses the device first, then the device, then the instance.
VulkanDevice::~VulkanDevice()
{
    // Set before the join, because the watcher's loop ends on it and watchSubmissions starts no
    // new thread once it is set. The join has to come before the timeline and the device are
    // destroyed, as the watcher waits on both.
    closing_ = true;
    Platform::Os::ProjectHold::waitPoint("the device's end (Gpu::Device)");
    if (watcher_.joinable())
        watcher_.join();
    if (device)
        vkDeviceWaitIdle(device);
    immediate.reset(); // records what is pending and waits for it
    if (device) {
        // Waits again because ending the context may have submitted more work. From here on
        // nothing is running on the device, so its objects can be destroyed.
        vkDeviceWaitIdle(device);
        // The device is idle, so no step can still need anything and the largest possible serial
        // is passed as the finished one.
        collect(UINT64_MAX, true);
        for (auto& [key, images] : imagePool_)
            for (PooledImage& p : images)
                destroyImage(p.image);
        for (HostBuffer& h : hostPool_)
            destroyHostBuffer(h);
        // Saved while the cache object and the device still exist, since the data has to be read
        // out of them.
        savePipelineCache();
        if (pipelineCache)
            vkDestroyPipelineCache(device, pipelineCache, nullptr);
        // Vulkan's destroy functions ignore null handles, so these calls also suit a device that
        // failed before the sampler or the layouts were made.
        vkDestroySampler(device, defaultSampler, nullptr);
        if (timeline)
            vkDestroySemaphore(device, timeline, nullptr);
        vkDestroyPipelineLayout(device, pipelineLayout, nullptr);
        vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
        vkDestroyDevice(device, nullptr);
    }
    // The messenger belongs to the instance. Destroying it after the device lets it still report
    // what validation finds during vkDestroyDevice, and it must be gone before its instance is.
    if (messenger) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy)
            destroy(instance, messenger, nullptr);
    }
    if (instance)
        vkDestroyInstance(instance, nullptr);
}

// Starts a thread that notes in the Timeline when each step, from the serial first onwards, is
// done on the device. The exchange on watching_ lets one caller through and sends the others back
// while a watcher runs. The thread clears the flag as its last act, so a later call can start a
// new one.
void VulkanDevice::watchSubmissions(uint64_t first)
{
    if (closing_ || watching_.exchange(true))
        return;
    // The watcher has ended its loop (watching_ was clear): the join takes its last step.
    if (watcher_.joinable())
        watcher_.joinEnded();
    watcher_ = Platform::Os::startThread("the device's end (Gpu::Device)", [this, first] {
        uint64_t next = first;
        // The watcher is a thread of its own, which never holds the project.
        Platform::Os::ProjectHold::waitPoint("the device's timeline watch (Gpu::Device::watchSubmissions)");
        // After recording stops, the loop goes on until it has caught up with the steps already
        // submitted. With recordingSerial at 8 and next at 6 it still notes 6 and 7 and ends when
        // next reaches 8. closing_ ends it at once, whatever is left.
        while (!closing_ && (Timeline::recording.load(std::memory_order_relaxed) || next < recordingSerial.load())) {
            const VkSemaphoreWaitInfo wi{
                .sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO,
                .semaphoreCount = 1,
                .pSemaphores = &timeline,
                .pValues = &next,
            };
            // A serial not below recordingSerial has not been submitted, so it is not waited for
            // and the thread just sleeps 200 microseconds. A real wait lasts 2 ms at most, and a
            // timeout takes the same path, so the loop condition and with it closing_ is looked at
            // again soon.
            if (next >= recordingSerial.load() || vkWaitSemaphores(device, &wi, 2'000'000) != VK_SUCCESS) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            // Several steps may have finished during one wait. With next at 5 and completedSerial
            // at 7, the steps 5, 6 and 7 are noted one by one and next becomes 8. The finished
            // serial is read once, so the loop has a fixed end.
            for (const uint64_t done = completedSerial(); next <= done; ++next)
                Timeline::record("device done", int64_t(next));
        }
        watching_ = false;
    });
}

// Waits until the device has finished the step that last wrote this staging, then makes the bytes
// visible to the processor and returns them. The staging must come from this kind of device,
// because the cast is not checked. readWaits counts only the calls that found the step unfinished.
// A step that does not finish in time leaves through the exception of waitTimeline.
const uint8_t* VulkanDevice::waitStaging(Staging& staging)
{
    auto& s = static_cast<VulkanStaging&>(staging);
    const uint64_t serial = s.writtenSerial.load(std::memory_order_acquire);
    if (completedSerial() < serial) {
        readWaits.fetch_add(1, std::memory_order_relaxed);
        Platform::Os::ProjectHold::waitPoint("a read-back (Gpu::Device::waitStaging)");
    }
    waitTimeline(serial, "a read-back (Gpu::Device::waitStaging)");
    Timeline::mark("read-back waited", int64_t(serial));
    // Must follow the wait: an invalidation done earlier would not cover what the device wrote
    // after it.
    invalidateStaging(s);
    return s.data();
}

// Limits of zero or less are raised to 1 ms. waitTimeline reads both limits afresh after each
// slice, so new values also reach waits that are already under way.
void VulkanDevice::setWaitLimits(const WaitLimits& limits)
{
    unsubmittedLimitMs_ = std::max<int64_t>(limits.unsubmittedMs, 1);
    stepLimitMs_ = std::max<int64_t>(limits.stepMs, 1);
}

// Returns once the timeline has reached the serial, or throws DeviceWaitTimeout with the caller's
// name for the wait. There are two limits: one for a step that was not submitted at all, one for
// the whole wait. Both are measured from the start of the call, so the time before the submission
// counts towards the second as well.
void VulkanDevice::waitTimeline(uint64_t serial, const char* waitName)
{
    const VkSemaphoreWaitInfo wi{
        .sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO,
        .semaphoreCount = 1,
        .pSemaphores = &timeline,
        .pValues = &serial,
    };
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // In slices: a step recorded but not submitted yet is normally
        // submitted a moment later by the thread that recorded it.
        // wait rule: named by the caller before the first slice (waitStaging's waitPoint).
        const bool submitted = serial < recordingSerial.load();
        // A submitted step is waited for in slices of 100 ms, an unsubmitted one in slices of 10
        // ms, so that its submission is noticed soon. Limits are tested between slices and can be
        // overrun by nearly one: a limit of 25 ms on an unsubmitted step ends the wait after the
        // third slice, at about 30 ms.
        const VkResult r = vkWaitSemaphores(device, &wi, submitted ? 100'000'000ull : 10'000'000ull);
        if (r == VK_SUCCESS)
            return;
        if (r != VK_TIMEOUT)
            check(r, "vkWaitSemaphores");
        const int64_t waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // recordingSerial is read again here because the step may have been submitted during the
        // slice, and then this limit no longer applies to it.
        if (serial >= recordingSerial.load() && waited >= unsubmittedLimitMs_.load(std::memory_order_relaxed))
            throw DeviceWaitTimeout(std::string(waitName) + ": the device step " + std::to_string(serial) +
                                    " was never submitted (waited " + std::to_string(waited) + " ms)");
        if (waited >= stepLimitMs_.load(std::memory_order_relaxed))
            throw DeviceWaitTimeout(std::string(waitName) + ": the device has not run the step " +
                                    std::to_string(serial) + " within " + std::to_string(waited) + " ms");
    }
}

// While a picture is lent, the bytes are read from the picture's own memory, otherwise from the
// staging's host buffer; the test for coherence and the range have to look at the same one of the
// two. Coherent memory needs no call. Taking the whole allocation avoids Vulkan's alignment rules
// for partial ranges.
void VulkanDevice::invalidateStaging(VulkanStaging& staging)
{
    const bool lent = staging.lentFrom != nullptr;
    if (lent ? staging.lentFrom->image.coherent : staging.host.coherent)
        return;
    const VkMappedMemoryRange range{
        .sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE,
        .memory = lent ? staging.lentFrom->image.memory : staging.host.memory,
        .size = VK_WHOLE_SIZE,
    };
    vkInvalidateMappedMemoryRanges(device, 1, &range);
}

// The context exists only once initialise has got to its end. Device::create hands out no device
// that failed before that.
Context& VulkanDevice::context()
{
    return *immediate;
}

// Gives 0 for a format without a Vulkan counterpart or without a picture form. The other answers
// come from the driver's feature flags for optimal tiling, and a format that can be sampled earns
// both the texture and the shader-load bit.
uint32_t VulkanDevice::formatSupport(Format format) const
{
    VkFormat f = vkFormat(format);
    if (f == VK_FORMAT_UNDEFINED || !formatInfo(format).gpu)
        return 0;
    VkFormatProperties p;
    vkGetPhysicalDeviceFormatProperties(physical, f, &p);
    uint32_t bits = 0;
    VkFormatFeatureFlags o = p.optimalTilingFeatures;
    if (o & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT)
        bits |= SupportTexture2D | SupportShaderLoad;
    if (o & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT)
        bits |= SupportRenderTarget;
    if (o & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT)
        bits |= SupportUnorderedAccess;
    return bits;
}

// The shared beginning of createTexture and createTextureFilled: checks the description, takes an
// image and wraps it in a texture. droppedAt and holding may be null. On failure out is not
// touched; both callers have reset theirs beforehand.
int32_t VulkanDevice::startTexture(const TextureDesc& desc, Reuse reuse, std::shared_ptr<VulkanTexture>* out,
                                   uint64_t* droppedAt, bool* holding)
{
    const FormatInfo fi = formatInfo(desc.format);
    const VkFormat format = vkFormat(desc.format);
    const bool samplesValid = desc.samples == 1 || desc.samples == 2 || desc.samples == 4 || desc.samples == 8;
    if (!fi.gpu || format == VK_FORMAT_UNDEFINED)
        return fail(ErrorInvalidArg, "the format has no picture form");
    if (desc.width == 0 || desc.height == 0 || desc.width > MaxSide || desc.height > MaxSide)
        return fail(ErrorInvalidArg, "a side is 0 or over 16384 pixels");
    // Samples are limited to these four counts. Unordered access is refused for more than one
    // sample, which matches createView, where multi-sampled pictures get render-target views
    // alone.
    if (!samplesValid || (desc.samples != 1 && (desc.bind & BindUnorderedAccess)))
        return fail(ErrorInvalidArg, "a sample count other than 1, 2, 4 or 8, or unordered access to a "
                                     "multi-sampled picture");
    auto t = std::make_shared<VulkanTexture>(*this, desc);
    t->vkFormat = format;
    t->texelWidth = texelWidth(desc.format, desc.width);
    uint64_t dropped = 0;
    bool held = false;
    // The content name is passed on only if the caller asked through holding, and is 0 otherwise.
    // So createTexture, which does not ask, cannot be told that an image already holds its
    // contents. When held comes back true, the caller may skip the filling altogether.
    const int32_t hr = takeImage(ImageKey{desc.width, desc.height, desc.format, desc.bind, desc.samples}, format,
                                 reuse, &t->image, &dropped, holding ? desc.content : 0, &held);
    if (hr < 0)
        return hr;
    if (!held)
        t->image.content = 0; // whatever it held is about to change
    if (droppedAt)
        *droppedAt = dropped;
    if (holding)
        *holding = held;
    *out = std::move(t);
    return Ok;
}

// Needs a mapped image and a height of at least 1, which startTexture has checked. With equal
// pitches one copy does it, and the last row counts only its pixels: 4 rows of 200 bytes at a
// pitch of 256 copy 256 * 3 + 200 = 968 bytes. With different pitches each row is copied to its
// own place and the padding stays untouched.
void VulkanDevice::writeInPlace(VulkanTexture& texture, const uint8_t* data, uint64_t rowPitch, uint64_t rowBytes)
{
    DeviceImage& image = texture.image;
    if (rowPitch == image.rowPitch)
        std::memcpy(image.mapped, data, rowPitch * (texture.height() - 1) + rowBytes);
    else
        for (uint32_t y = 0; y < texture.height(); ++y)
            std::memcpy(image.mapped + y * image.rowPitch, data + y * rowPitch, rowBytes);
    flushWritten(texture);
}

// Has to follow every direct write to a mapped image, or the device may not see the bytes when the
// memory is not coherent. hostWrites is counted before the early return, so it covers coherent
// memory too.
void VulkanDevice::flushWritten(VulkanTexture& texture)
{
    hostWrites.fetch_add(1, std::memory_order_relaxed);
    if (texture.image.coherent)
        return;
    const VkMappedMemoryRange range{
        .sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE,
        .memory = texture.image.memory,
        .size = VK_WHOLE_SIZE,
    };
    vkFlushMappedMemoryRanges(device, 1, &range);
}

// Initial contents go through a host buffer; the copy into the image is
// recorded by the context before its next command, so nothing waits here.
void VulkanDevice::queueInitialUpload(const std::shared_ptr<VulkanTexture>& texture, PendingUpload upload)
{
    // The flush comes before queueUpload, because once the upload is queued the context is free to
    // record the copy, and the device would then read memory the written bytes have not reached.
    if (!upload.host.coherent) {
        const VkMappedMemoryRange range{
            .sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE,
            .memory = upload.host.memory,
            .size = VK_WHOLE_SIZE,
        };
        vkFlushMappedMemoryRanges(device, 1, &range);
    }
    upload.texture = texture;
    queueUpload(std::move(upload));
}

// With data the pixels take one of two ways: straight into the image if it is mapped, otherwise
// through a host buffer whose copy is queued. Without data the texture is returned with contents
// nobody has set. On failure out stays null, as it is cleared first.
int32_t VulkanDevice::createTexture(const TextureDesc& desc, const void* data, uint32_t rowPitch, TexturePtr* out)
{
    out->reset();
    const FormatInfo fi = formatInfo(desc.format);
    std::shared_ptr<VulkanTexture> t;
    // Computed in 64 bits so that a huge width cannot wrap round and pass. 100 texels of 4 bytes
    // need a pitch of 400 or more. A width of 0 is left for startTexture to refuse with its own
    // message.
    if (data && desc.width && uint64_t(rowPitch) < uint64_t(texelWidth(desc.format, desc.width)) * fi.texelBytes)
        return fail(ErrorInvalidArg, "row pitch shorter than a row");
    uint64_t droppedAt = 0;
    int32_t hr = startTexture(desc, data ? filledReuse() : Reuse::Any, &t, &droppedAt);
    if (hr < 0)
        return hr;
    // The caller's memory may end right after the last row's pixels.
    const uint64_t rowBytes = uint64_t(t->texelWidth) * fi.texelBytes;
    if (data && t->image.mapped) {
        writeInPlace(*t, static_cast<const uint8_t*>(data), rowPitch, rowBytes);
    } else if (data) {
        // Vulkan takes the row length of a buffer copy in texels, so a pitch can be kept only if
        // it is a whole number of them. At 4 bytes a texel a pitch of 416 becomes a row length of
        // 104, while 402 leaves a remainder of 2 and the rows are packed.
        const bool texelRows = rowPitch % fi.texelBytes == 0;
        // The last row counts without its padding, since the caller need not own those bytes. For
        // 3 rows of 400 bytes at a pitch of 416 that is 416 * 2 + 400 = 1232.
        const uint64_t used = uint64_t(rowPitch) * (desc.height - 1) + rowBytes;
        PendingUpload upload;
        // True when the image was given up in an earlier step than the one now being recorded:
        // dropped at 5 while 7 is recorded gives true, dropped at 7 gives false, because commands
        // of the present step may then still use the image.
        upload.early = droppedAt < recordingSerial.load();
        hr = takeHostBuffer(texelRows ? used : rowBytes * desc.height, false, &upload.host);
        if (hr < 0)
            return hr;
        if (texelRows) {
            std::memcpy(upload.host.mapped, data, used);
            upload.rowLength = rowPitch / fi.texelBytes;
        } else {
            // Rows that do not start on a texel: packed one after the other.
            for (uint32_t y = 0; y < desc.height; ++y)
                std::memcpy(upload.host.mapped + y * rowBytes, static_cast<const uint8_t*>(data) + uint64_t(y) * rowPitch,
                            rowBytes);
        }
        queueInitialUpload(t, std::move(upload));
    }
    *out = std::move(t);
    return Ok;
}

// Lets fill write straight into the image's memory or into the upload buffer, which saves the copy
// createTexture makes. fill must keep to the pitch it is given, as that of a mapped image may be
// wider than a row. It is not called at all when the image taken already holds the contents named
// in the description. Exceptions from fill go on to the caller after the clean-up.
int32_t VulkanDevice::createTextureFilled(const TextureDesc& desc, const TextureFill& fill, TexturePtr* out)
{
    out->reset();
    std::shared_ptr<VulkanTexture> t;
    uint64_t droppedAt = 0;
    bool holding = false;
    int32_t hr = startTexture(desc, fill ? filledReuse() : Reuse::Any, &t, &droppedAt, fill ? &holding : nullptr);
    if (hr < 0)
        return hr;
    if (holding) {
        *out = std::move(t);
        return Ok;
    }
    if (fill)
        t->image.content = desc.content;
    if (fill && t->image.mapped) {
        Timeline::mark("picture writing", int64_t(t->id()));
        try {
            fill(t->image.mapped, static_cast<uint32_t>(t->image.rowPitch));
        } catch (...) {
            t->image.content = 0; // half written: it holds no contents of that name
            throw;
        }
        flushWritten(*t);
        Timeline::mark("picture written", int64_t(t->id()));
    } else if (fill) {
        const uint64_t rowBytes = uint64_t(t->texelWidth) * formatInfo(desc.format).texelBytes;
        PendingUpload upload;
        upload.early = droppedAt < recordingSerial.load();
        // The rows are packed without padding, and fill is told a pitch of exactly one row, so the
        // upload needs no row length of its own.
        hr = takeHostBuffer(rowBytes * desc.height, false, &upload.host);
        if (hr < 0)
            return hr;
        try {
            fill(upload.host.mapped, static_cast<uint32_t>(rowBytes));
        } catch (...) {
            // The texture dies as the exception leaves, and its image goes back through dropImage,
            // so the content name must be gone before that. The buffer was not queued yet and has
            // no other owner, so it is put back by hand.
            t->image.content = 0;
            poolHostBuffer(upload.host);
            throw;
        }
        queueInitialUpload(t, std::move(upload));
    }
    *out = std::move(t);
    return Ok;
}

int32_t VulkanDevice::createView(const TexturePtr& texture, ViewKind kind, ViewPtr* out)
{
    out->reset();
    auto* t = static_cast<VulkanTexture*>(texture.get());
    if (!t)
        return fail(ErrorInvalidArg, "no texture");
    const uint32_t bind = t->desc().bind;
    // Each kind of view needs its bind flag on the texture. Pictures with several samples pass for
    // render targets only: one with 4 samples and both BindRenderTarget and BindShaderResource
    // gets the first kind of view and is refused the second.
    if ((kind == ViewKind::ShaderResource && !(bind & BindShaderResource)) ||
        (kind == ViewKind::RenderTarget && !(bind & BindRenderTarget)) ||
        (kind == ViewKind::UnorderedAccess && !(bind & BindUnorderedAccess)) ||
        (kind != ViewKind::RenderTarget && t->desc().samples != 1))
        return fail(ErrorInvalidArg, "the texture was not made for this kind of view");
    // The handle stays in the texture's image and is shared by all views of this kind; VulkanView
    // is given the texture together with it. A failure is told as out of memory, whatever the
    // driver's reason was.
    VkImageView view = t->view(kind);
    if (!view)
        return fail(ErrorOutOfMemory, "vkCreateImageView() failed");
    *out = std::make_shared<VulkanView>(kind, texture, view);
    return Ok;
}

int32_t VulkanDevice::createShader(Stage stage, const void* spirv, size_t bytes, ShaderPtr* out)
{
    out->reset();
    // SPIR-V is made of 32-bit words and opens with a header of five of them, hence at least 20
    // bytes and a multiple of 4.
    if (!spirv || bytes < 20 || bytes % 4)
        return fail(ErrorInvalidArg, "not SPIR-V code");
    // Copied because the caller's pointer need not be aligned for 32-bit words, and because the
    // words are rewritten below.
    std::vector<uint32_t> words(bytes / 4);
    std::memcpy(words.data(), spirv, bytes);
    ShaderInfo info;
    if (!reflectShader(words.data(), words.size(), info) || info.stage != stage)
        return fail(ErrorInvalidArg, "not a SPIR-V shader of this stage with one entry point");
    // A binding outside the ranges of the shared pipeline layout would otherwise show only when a
    // pipeline is made. ok starts as false, so a kind of resource that no branch names is refused
    // as well.
    for (const ShaderBinding& b : info.bindings) {
        bool ok = false;
        if (b.kind == BindingKind::ConstantBuffer)
            ok = stage == Stage::Vertex ? (b.binding >= VertexConstantBufferBase &&
                                           b.binding < VertexConstantBufferBase + ConstantBufferSlots)
                                        : b.binding < ConstantBufferBase + ConstantBufferSlots;
        else if (b.kind == BindingKind::Texture)
            ok = stage != Stage::Vertex && b.binding >= TextureBase && b.binding < TextureBase + TextureSlots;
        else if (b.kind == BindingKind::Sampler)
            ok = stage != Stage::Vertex && b.binding >= SamplerBase && b.binding < SamplerBase + SamplerSlots;
        else if (b.kind == BindingKind::StorageImage)
            ok = stage != Stage::Vertex && b.binding >= UnorderedAccessBase &&
                 b.binding < UnorderedAccessBase + UnorderedAccessSlots;
        if (!ok)
            return fail(ErrorInvalidArg, "a resource outside the binding slots of its stage");
    }
    // The semantics were read above; the decorations that carry them need a
    // device extension, so they are left out of the module.
    words = Spirv::withoutSemantics(words);
    auto s = std::make_shared<VulkanShader>(*this);
    const VkShaderModuleCreateInfo mi{
        .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
        .codeSize = words.size() * 4,
        .pCode = words.data(),
    };
    VkResult r = vkCreateShaderModule(device, &mi, nullptr, &s->plain);
    if (r != VK_SUCCESS)
        return toResult(r, "vkCreateShaderModule");
    // Takes the info read before the stripping, since the stripped words no longer carry the
    // semantics. The id is drawn after the module exists, so a failed creation uses none up.
    s->setInfo(info, nextShaderId++);
    // The image-format words moved with the semantics: read them again.
    ShaderInfo stripped;
    reflectShader(words.data(), words.size(), stripped);
    // Each storage image is noted as its slot, counted from UnorderedAccessBase, with the place of
    // its format word in the stripped code. The places must come from this second reading, as they
    // are positions in the words that are kept below.
    for (const ShaderBinding& b : stripped.bindings)
        if (b.kind == BindingKind::StorageImage)
            s->storageFormatWords.emplace_back(b.binding - UnorderedAccessBase, b.storageFormatWord);
    // The code is kept only for pixel shaders with two or more outputs and for shaders with
    // storage images; for others it is freed on return. The move comes last because the module
    // creation and the second reading both need the words.
    if ((stage == Stage::Pixel && info.outputs >= 2) || !s->storageFormatWords.empty())
        s->words = std::move(words);
    *out = std::move(s);
    return Ok;
}

int32_t VulkanDevice::createSamplerState(const SamplerDesc& desc, SamplerStatePtr* out)
{
    out->reset();
    auto s = std::make_shared<VulkanSampler>(*this);
    // An anisotropic request is served with linear filtering in all three places; anisotropy
    // itself is not switched on, as initialise does not enable that device feature. Otherwise each
    // bit chooses for itself: 0x14 gives linear magnifying and minifying with the nearest mip
    // level, and 0x15 makes all three linear.
    const bool anisotropic = (desc.filter & 0x40) != 0;
    const float* b = desc.borderColor;
    // Vulkan requires maxLod to be no less than minLod, so a smaller one is raised to it. The
    // border is brought to one of three fixed colours: an alpha of 0 gives transparent black,
    // black with any other alpha gives opaque black, and everything else becomes opaque white, so
    // {0.5, 0, 0, 1} ends up white.
    const VkSamplerCreateInfo si{
        .sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
        .magFilter = (anisotropic || (desc.filter & 0x04)) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST,
        .minFilter = (anisotropic || (desc.filter & 0x10)) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST,
        .mipmapMode = (anisotropic || (desc.filter & 0x01)) ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST,
        .addressModeU = addressMode(desc.addressU),
        .addressModeV = addressMode(desc.addressV),
        .addressModeW = addressMode(desc.addressW),
        .mipLodBias = desc.mipLodBias,
        .minLod = desc.minLod,
        .maxLod = std::max(desc.minLod, desc.maxLod),
        .borderColor = b[3] == 0                               ? VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK
                       : (b[0] == 0 && b[1] == 0 && b[2] == 0) ? VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK
                                                               : VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE,
    };
    VkResult r = vkCreateSampler(device, &si, nullptr, &s->sampler);
    if (r != VK_SUCCESS)
        return toResult(r, "vkCreateSampler");
    *out = std::move(s);
    return Ok;
}

int32_t VulkanDevice::createStaging(uint32_t width, uint32_t height, Format format, StagingPtr* out)
{
    out->reset();
    const FormatInfo fi = formatInfo(format);
    if (!fi.gpu || width == 0 || height == 0 || width > MaxSide || height > MaxSide)
        return fail(ErrorInvalidArg, "no processor-readable form of this format and size");
    const uint32_t rowBytes = texelWidth(format, width) * fi.texelBytes;
    // Rounds the row up to the next multiple of 256 bytes. A row of 400 bytes gives (400 + 255) /
    // 256 = 2 and so a pitch of 512, while a row of exactly 256 stays at 256.
    const uint32_t pitch = (rowBytes + StagingPitchAlignment - 1) / StagingPitchAlignment * StagingPitchAlignment;
    // Its read-back memory is taken at its first copy: a picture read in place needs none.
    *out = std::make_shared<VulkanStaging>(*this, width, height, format, pitch);
    return Ok;
}

// The general way, which needs nothing but createTexture: fill writes packed rows into ordinary
// memory, which are then passed on as data. The memory is freed on return, so createTexture must
// be done with it by then. An empty fill makes a texture without initial contents.
int32_t Device::createTextureFilled(const TextureDesc& desc, const TextureFill& fill, TexturePtr* out)
{
    if (!fill)
        return createTexture(desc, nullptr, 0, out);
    const uint32_t rowBytes = texelWidth(desc.format, desc.width) * formatInfo(desc.format).texelBytes;
    // Widened to size_t before the multiplication, because the bytes of a large picture can exceed
    // 32 bits.
    std::vector<uint8_t> rows(size_t(rowBytes) * desc.height);
    fill(rows.data(), rowBytes);
    return createTexture(desc, rows.data(), rowBytes, out);
}

// Either out holds a device that is ready for use, or it is null and the error code is returned
// with its text. A device that failed half-way is taken down by its destructor when this function
// returns.
int32_t Device::create(const DeviceOptions& options, std::unique_ptr<Device>* out)
{
    auto device = std::make_unique<VulkanDevice>();
    // The driver starts its own threads (a software rasteriser draws on them)
    // as the device is made: made by the thread that kept the process's
    // starting priority, they do not take the main thread's.
    int32_t hr = 0;
    std::string why;
    // The lambda may run on another thread and writes hr and why by reference, so both are read
    // only after the call has returned. The failure text is fetched inside it, on the thread where
    // the failure was recorded.
    Platform::Os::runAtStartingPriority([&] {
        hr = device->initialise(options);
        if (hr < 0)
            why = failureText(hr);
    });
    if (hr < 0) {
        fail(hr, why.c_str()); // failureText is kept per thread: the caller's tells it
        out->reset();
        return hr;
    }
    *out = std::move(device);
    return Ok;
}

// An empty function turns the reports off. Messages can come as early as Device::create, the one
// about a missing validation layer among them, so a handler meant to see those has to be set
// before it.
void setValidationHandler(std::function<void(const char* message)> handler)
{
    std::lock_guard<std::mutex> lock(handlerMutex);
    validationHandler = std::move(handler);
}

} // namespace Platform::Gpu
