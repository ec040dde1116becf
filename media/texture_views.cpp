/*
 * Keeps a GPU texture together with up to three views of it. A getter fills an empty slot through
 * makeView and otherwise returns what is there without checking it against the texture, so the
 * methods that replace the texture empty the slots first, through releaseTexture. Failed creation
 * calls throw a report built from the owner's name.
 */
#include "media/texture_views.h"

#include "core/failure.h"
#include "platform/gpu/gpu.h"

#include <string>

namespace Media {

namespace {
using Platform::Gpu::ViewKind;
// Kinds, Names and the slots of views_ share one index, given by the constants below, so their
// order must change together.
constexpr ViewKind Kinds[3] = {ViewKind::ShaderResource, ViewKind::RenderTarget, ViewKind::UnorderedAccess};
constexpr const char* Names[3] = {"ShaderResourceView", "RenderTargetView", "UnorderedAccessView"};
constexpr size_t ShaderResource = 0, RenderTarget = 1, UnorderedAccess = 2;
} // namespace

TextureViews::~TextureViews() = default;

void TextureViews::makeView(size_t kind)
{
    // The slot is emptied first, so it ends up null when there is no texture. Pointers taken
    // earlier from the getter must not be used after this.
    views_[kind].reset();
    if (!texture_)
        return;
    int32_t hr = Direct3D->device->createView(texture_, Kinds[kind], &views_[kind]);
    if (hr < 0) {
        // For owner Media::ResourceBuffer and kind 1 this gives
        // Media::ResourceBuffer::createRenderTargetView.
        const std::string place = std::string(owner_) + "::create" + Names[kind];
        throw makeGpuException("Platform::Gpu::Device::createView", place.c_str(), hr);
    }
}

Platform::Gpu::View* TextureViews::getShaderResourceView()
{
    if (!views_[ShaderResource])
        makeView(ShaderResource);
    return views_[ShaderResource].get();
}

Platform::Gpu::View* TextureViews::getRenderTargetView()
{
    if (!views_[RenderTarget])
        makeView(RenderTarget);
    return views_[RenderTarget].get();
}

Platform::Gpu::View* TextureViews::getUnorderedAccessView()
{
    if (!views_[UnorderedAccess])
        makeView(UnorderedAccess);
    return views_[UnorderedAccess].get();
}

void TextureViews::createShaderResourceView() { makeView(ShaderResource); }
void TextureViews::createRenderTargetView() { makeView(RenderTarget); }
void TextureViews::createUnorderedAccessView() { makeView(UnorderedAccess); }

void TextureViews::makeTexture(const Platform::Gpu::TextureDesc& desc, const void* initialData, uint32_t rowPitch)
{
    // The old texture is let go before the new one is made, so a failed creation does not bring it
    // back.
    releaseTexture();
    int32_t hr = Direct3D->device->createTexture(desc, initialData, rowPitch, &texture_);
    if (hr < 0) {
        const std::string place = std::string(owner_) + "::createTexture2D";
        throw makeGpuException("Platform::Gpu::Device::createTexture", place.c_str(), hr);
    }
}

void TextureViews::makeTexture(const Platform::Gpu::TextureDesc& desc, const std::function<void(uint8_t*, uint32_t)>& fill)
{
    releaseTexture();
    int32_t hr = Direct3D->device->createTextureFilled(desc, fill, &texture_);
    if (hr < 0) {
        const std::string place = std::string(owner_) + "::createTexture2D";
        throw makeGpuException("Platform::Gpu::Device::createTextureFilled", place.c_str(), hr);
    }
}

void TextureViews::releaseViews()
{
    // In the platform's order: unordered access, render target, shader resource.
    views_[UnorderedAccess].reset();
    views_[RenderTarget].reset();
    views_[ShaderResource].reset();
}

void TextureViews::releaseTexture()
{
    releaseViews();
    texture_.reset();
}

void TextureViews::adoptTexture(std::shared_ptr<Platform::Gpu::Texture> texture)
{
    // The parameter holds its own reference, so even the texture already kept here survives the
    // release. A null texture just empties the object.
    releaseTexture();
    texture_ = std::move(texture);
}

} // namespace Media
