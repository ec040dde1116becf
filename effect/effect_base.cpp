/*
 * Supplies the behaviour an effect falls back on where its class overrides nothing, and turns an
 * effect's values into a text for comparison. The defaults come in two sorts: optional hooks do
 * nothing or give a neutral answer (false, zero, null or empty), while operations with no neutral
 * answer throw through one shared helper. Moving a method from one sort to the other changes what
 * its callers must expect.
 */
#include "effect/effect_base.h"

#include "core/failure.h"
#include "core/text.h"
#include "core/translate_service.h"

namespace Effect {

const wchar_t* translatedEffectText(const wchar_t* text)
{
    return Translate::translate(Translate::Table::Effect, text);
}

namespace {
// Being [[noreturn]] lets the value-returning defaults below end in this call without a return
// statement. The place text is written by hand at each call, so renaming a method means changing
// it there too.
[[noreturn]] void notImplemented(const char* place)
{
    throw System::makeException(place, "not implement.", nullptr);
}
} // namespace

// Keeps the name and category pointers without copying their text, so both must outlive the
// effect. EffectDefine::isSame compares name pointers, so instances of one class have to pass the
// same text, not an equal copy.
EffectBase::EffectBase(const wchar_t* name, uint8_t effectType, uint8_t mediaType, uint8_t objectMediaType,
                       const wchar_t* category)
    : name(name), effectType(effectType), mediaType(mediaType), objectMediaType(objectMediaType), category(category)
{
}

EffectBase::~EffectBase() = default;

bool EffectBase::resultFollowsValues() const
{
    return false;
}

// Of the flags only disable is written, so effects that differ just in hide or lock give equal
// texts. Items go in list order: an enabled effect named "A" with one item reading "5" and no kept
// values appends A, a zero byte, 0, 5 and a zero byte.
void appendEffectValues(const EffectBase& effect, std::string& out)
{
    // Each piece ends with a zero: no text runs into the next.
    const auto piece = [&out](std::string_view text) {
        out += text;
        out += '\0';
    };
    piece(effect.name ? System::wideToUtf8(effect.name) : std::string());
    out += char('0' + effect.disable);
    for (const EffectItem* item : effect.items)
        piece(item->toString());
    for (const EffectBase::KeptValue& kept : effect.keptValues) {
        out += std::to_string(kept.item);
        piece(kept.text);
    }
}

std::unique_ptr<Media::ResourceBuffer> EffectBase::inputVideo(Render::RenderObject&)
{
    notImplemented("Effect::EffectBase::inputVideo");
}

void EffectBase::preInputVideo(Render::RenderObject&) {}

void EffectBase::outputVideo(Render::RenderObject&, Media::RenderBuffer&, std::unique_ptr<Media::ResourceBuffer>&)
{
    notImplemented("Effect::EffectBase::outputVideo");
}

void EffectBase::createAnchor(Render::RenderObject&, int, int) {}

Render::RenderObject::DrawState EffectBase::getOutputView(Render::RenderObject&)
{
    notImplemented("Effect::EffectBase::getOutputView");
}

// The picture parameter is released by the caller's frame as the exception leaves.
std::unique_ptr<Media::ResourceBuffer> EffectBase::filterVideo(Render::RenderObject&,
                                                               std::unique_ptr<Media::ResourceBuffer>)
{
    notImplemented("Effect::EffectBase::filterVideo");
}

void EffectBase::controlVideo(Render::RenderObject&) {}

std::unique_ptr<Media::AudioBlockBuffer> EffectBase::inputAudio(Render::RenderObject&)
{
    notImplemented("Effect::EffectBase::inputAudio");
}

void EffectBase::preInputAudio(Render::RenderObject&) {}

void EffectBase::outputAudio(Render::RenderObject&, Media::AudioBlockBuffer&,
                             std::unique_ptr<Media::AudioBlockBuffer>&)
{
    notImplemented("Effect::EffectBase::outputAudio");
}

std::unique_ptr<Media::AudioBlockBuffer> EffectBase::filterAudio(Render::RenderObject&,
                                                                 std::unique_ptr<Media::AudioBlockBuffer>)
{
    notImplemented("Effect::EffectBase::filterAudio");
}

void EffectBase::controlAudio(Render::RenderObject&) {}

EffectDefine* EffectBase::getDefaultInputEffect()
{
    return nullptr;
}

// The result can change with the language file, so identity is compared through the name field
// instead.
const wchar_t* EffectBase::getName()
{
    return translatedEffectText(name);
}

int EffectBase::getAudioInfo(int)
{
    return 0;
}

EffectItemLayerRange* EffectBase::getLayerRange()
{
    notImplemented("Effect::EffectBase::getLayerRange");
}

std::shared_ptr<Media::WaveformBuffer> EffectBase::getWaveform()
{
    return {};
}

double EffectBase::getWaveformPosition(Render::RenderObject&)
{
    notImplemented("Effect::EffectBase::getWaveformPosition");
}

bool EffectBase::anchorEvent(Anchor::AnchorEvent&)
{
    notImplemented("Effect::EffectBase::anchorEvent");
}

bool EffectBase::itemEvent(ItemEvent&)
{
    return false;
}

bool EffectBase::isSupportedFile(const wchar_t*)
{
    return false;
}

void EffectBase::initializeDefault() {}

void EffectBase::updateItemState() {}

void EffectBase::bindItemControl(Component::ItemControlPanel&) {}

void EffectBase::createCommonResource() {}

void EffectBase::shareResource(EffectBase&) {}

} // namespace Effect
