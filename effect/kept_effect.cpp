#include "effect/kept_effect.h"

#include "core/text.h"
#include "media/audio_buffer.h"
#include "media/resource_buffer.h"

#include <string_view>

namespace Effect {

namespace {
bool isFlagKey(std::string_view key)
{
    return key == "effect.name" || key == "effect.disable" || key == "display.hide" || key == "display.lock";
}
} // namespace

KeptEffect::KeptEffect(std::string stored, uint8_t effectType, uint8_t mediaType, uint8_t objectMediaType)
    : EffectBase(L"", effectType, mediaType, objectMediaType, L""), storedName(std::move(stored)),
      shownName_(System::utf8ToWide(storedName))
{
    name = shownName_.c_str();
}

void KeptEffect::keepSection(const System::IniFile::SectionRef& section)
{
    loadIniSectionParameter(*this, section); // the flags: it has no items
    lines.clear();
    for (const System::IniFile::Entry& entry : section.section())
        if (!isFlagKey(entry.key))
            lines.emplace_back(entry.key, entry.value.text);
}

std::shared_ptr<KeptEffect> KeptEffect::copy() const
{
    auto copy = std::make_shared<KeptEffect>(storedName, effectType, mediaType, objectMediaType);
    copy->lines = lines;
    copy->disable = disable;
    copy->hide = hide;
    copy->lock = lock;
    return copy;
}

std::shared_ptr<EffectBase> KeptEffect::create()
{
    return copy();
}

std::unique_ptr<Media::ResourceBuffer> KeptEffect::inputVideo(Render::RenderObject&)
{
    return nullptr;
}

void KeptEffect::outputVideo(Render::RenderObject&, Media::RenderBuffer&, std::unique_ptr<Media::ResourceBuffer>&) {}

Render::RenderObject::DrawState KeptEffect::getOutputView(Render::RenderObject& object)
{
    return object.drawState;
}

std::unique_ptr<Media::ResourceBuffer> KeptEffect::filterVideo(Render::RenderObject&,
                                                               std::unique_ptr<Media::ResourceBuffer> picture)
{
    return picture;
}

std::unique_ptr<Media::AudioBlockBuffer> KeptEffect::inputAudio(Render::RenderObject&)
{
    return nullptr;
}

void KeptEffect::outputAudio(Render::RenderObject&, Media::AudioBlockBuffer&, std::unique_ptr<Media::AudioBlockBuffer>&)
{
}

std::unique_ptr<Media::AudioBlockBuffer> KeptEffect::filterAudio(Render::RenderObject&,
                                                                 std::unique_ptr<Media::AudioBlockBuffer> block)
{
    return block;
}

EffectItemLayerRange* KeptEffect::getLayerRange()
{
    return nullptr;
}

double KeptEffect::getWaveformPosition(Render::RenderObject&)
{
    return 0;
}

bool KeptEffect::anchorEvent(Anchor::AnchorEvent&)
{
    return false;
}

} // namespace Effect
