/*
 * Builds non-wrapping text formats and laid-out texts, and measures them. The getters of a format
 * reach it through createResource, so any of them may be the call that first makes it. Measuring
 * goes through TextLayout, which lays a text out in a format and reads the metrics back.
 */
#include "media/text_format.h"

#include "core/failure.h"

#include <cmath>
#include <cwchar>
#include <string>

namespace Resource {

std::shared_ptr<Platform::Draw::TextFormat> TextFormat::create(const std::wstring& family, float size)
{
    // The negated comparison also refuses NaN, which a plain test for zero or less would let
    // through.
    if (!(size > 0))
        throw System::makeCallException("Platform::Draw::TextFormat::TextFormat", "Resource::TextFormat::create",
                                        ("font size " + std::to_string(size) + " is not positive").c_str());
    auto format = std::make_shared<Platform::Draw::TextFormat>(family, size, 400, false);
    format->setWordWrapping(false);
    return format;
}

std::wstring TextFormat::getName()
{
    return createResource()->getFontFamilyName();
}

float TextFormat::getSize()
{
    return createResource()->getFontSize();
}

Platform::Draw::TextFormat* TextFormat::getTrimmingSign()
{
    // Trimming is a setting of the format itself, so it goes on a second format of the same family
    // and size, and the main one stays untrimmed.
    Platform::Draw::TextFormat* format = createResource();
    trimming_.setGenerator([format](std::shared_ptr<Platform::Draw::TextFormat>& slot) {
        slot = create(format->getFontFamilyName(), format->getFontSize());
        slot->setEllipsisTrimming(true);
    });
    return trimming_.createResource();
}

float TextFormat::getLineHeight()
{
    float cached = lineHeight_.load(std::memory_order_relaxed);
    // Zero marks a height not yet measured. Threads that race here each measure for themselves, so
    // relaxed order is enough.
    if (cached != 0.0f)
        return cached;
    TextLayout layout(*createResource(), L"", 0);
    float height = layout.getMetrics().height;
    lineHeight_.store(height, std::memory_order_relaxed);
    return height;
}

std::shared_ptr<Platform::Draw::TextLayout> TextLayout::create(Platform::Draw::TextFormat& format, const wchar_t* text,
                                                               size_t length)
{
    if (!text)
        text = L"";
    // An empty slice of a longer text cannot be asked for: "abc" with length 0 lays out three
    // characters.
    if (length == 0)
        length = std::wcslen(text);
    return std::make_shared<Platform::Draw::TextLayout>(text, length, format, 65536.0f, 65536.0f);
}

TextLayout::TextLayout(Platform::Draw::TextFormat& format, const wchar_t* text, size_t length)
{
    reset(create(format, text, length));
}

Platform::Draw::TextMetrics TextLayout::getMetrics()
{
    Platform::Draw::TextLayout* layout = get();
    if (!layout)
        throw System::makeCallException("Platform::Draw::TextLayout::getMetrics", "Resource::TextLayout::getMetrics",
                                        "no text layout");
    return layout->getMetrics();
}

int TextLayout::getSize(Platform::Draw::TextFormat& format, const wchar_t* text)
{
    std::shared_ptr<Platform::Draw::TextLayout> layout = create(format, text ? text : L"", 0);
    if (!layout)
        throw System::makeCallException("Platform::Draw::TextLayout::getMetrics", "Resource::TextLayout::getSize",
                                        "no text layout");
    // Rounding up keeps a box of this width from being narrower than the text: 40.2 gives 41.
    return static_cast<int>(std::ceil(layout->getMetrics().width));
}

} // namespace Resource
