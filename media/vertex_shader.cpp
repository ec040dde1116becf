/*
 * Sizes and fills vertex buffers and derives a vertex shader's input layout from its own SPIR-V. A
 * staging buffer creates its device buffer on the first upload and later rewrites it in place
 * while stride and byte size still match. Loading a shader replaces the device object and then
 * reflects the same bytecode into the layout. The service's record of the current vertex shader is
 * cleared when that shader is reloaded or destroyed.
 */
#include "media/vertex_shader.h"

#include "core/failure.h"

#include <cstring>
#include <string>
#include <vector>

namespace Media {

void VertexBufferCommon::create(VertexBufferCommon& record, const void* data, uint32_t count, uint32_t stride)
{
    record.count = count;
    record.stride = stride;
    record.buffer.reset();
    // Multiplied in 64 bits: 107374183 vertices of 40 bytes would wrap to 24 in 32 bits and pass
    // the check below.
    uint64_t bytes = uint64_t(count) * stride;
    if (bytes == 0 || bytes > 0x7FFFFFFFu)
        throw System::makeCallException(
            "Platform::Gpu::Buffer::Buffer", "Media::VertexBufferCommon::create",
            ("a vertex buffer of " + std::to_string(bytes) + " bytes: 0 or over 2 GiB").c_str());
    record.buffer = std::make_shared<Platform::Gpu::Buffer>(static_cast<uint32_t>(bytes), data);
}

VertexBuffer::VertexBuffer(uint32_t n, uint32_t primitiveTopology, uint32_t size)
    : vertexSize(size), vertices(size_t(n) * size)
{
    count = n;
    topology = primitiveTopology;
}

void VertexBuffer::upload()
{
    // A resized vertices array fails the size test and gets a new buffer, which also refreshes
    // count.
    if (buffer && stride == vertexSize && buffer->size() == vertices.size())
        Direct3DService::Get()->context->updateBuffer(*buffer, vertices.data());
    else
        create(*this, vertices.data(), static_cast<uint32_t>(vertices.size() / vertexSize), vertexSize);
}

VertexShader::~VertexShader()
{
    if (Direct3D && Direct3D->currentVertexShader == this)
        Direct3D->currentVertexShader = nullptr;
}

void VertexShader::loadFromMemory(const void* bytecode, size_t size)
{
    shader.reset();
    // A record still naming this object could make it pass for already bound although its shader
    // has changed.
    if (Direct3D->currentVertexShader == this)
        Direct3D->currentVertexShader = nullptr;
    int32_t hr = Direct3D->device->createShader(Platform::Gpu::Stage::Vertex, bytecode, size, &shader);
    if (hr < 0)
        throw makeGpuException("Platform::Gpu::Device::createShader", "Media::VertexShader::loadFromMemory", hr);
    createInputLayout(bytecode, size);
}

void VertexShader::createInputLayout(const void* bytecode, size_t size)
{
    using namespace Platform::Gpu;
    ShaderInfo info;
    // Copied into words because reflection reads 32-bit units; a tail of one to three bytes is
    // dropped.
    std::vector<uint32_t> words(size / 4);
    std::memcpy(words.data(), bytecode, words.size() * 4);
    if (!reflectShader(words.data(), words.size(), info))
        throw System::makeCallException("Platform::Gpu::reflectShader", "Media::VertexShader::createInputLayout",
                                        "not a SPIR-V shader with one entry point");
    // One element per input in signature order, packed without gaps. Four
    // components of a position or normal are read as three (w becomes 1).
    VertexLayout layout;
    uint32_t offset = 0;
    for (const ShaderInput& in : info.inputs) {
        if (in.location < 0)
            continue;
        VertexAttribute a;
        a.location = static_cast<uint32_t>(in.location);
        a.type = in.type;
        uint32_t n = in.components;
        // rfind at 0 is a prefix test, so POSITION0 matches too. A four-component position takes
        // 12 bytes, and a four-component colour after it ends at 28, the size of XYZ_COL.
        if (n == 4 && (in.semantic.rfind("POSITION", 0) == 0 || in.semantic.rfind("NORMAL", 0) == 0))
            n = 3;
        if (in.type == ComponentType::Unknown || n < 1 || n > 4)
            throw System::makeCallException("Platform::Gpu::VertexLayout", "Media::VertexShader::createInputLayout",
                                            ("input " + in.semantic + ": not 1 to 4 numbers of a known type").c_str());
        a.format = static_cast<AttributeFormat>(n);
        a.offset = offset;
        offset += 4 * n;
        layout.attributes.push_back(a);
    }
    // Assigned last, so a throw above leaves the earlier layout in place.
    inputLayout = layout;
}

} // namespace Media
