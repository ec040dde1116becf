/*
 * Adds a block or a lent run of samples to a target block, scaled by the render object's left and
 * right gains. Those gains live in the render object: setGains multiplies the output's factors
 * into them, and the mix that follows uses the result. Both routes therefore set gains first, and
 * a second setGains on the same object would compound the first.
 */
#include "effects/objects/audio_output.h"

#include "media/audio_buffer.h"
#include "render/render_audio_object.h"

namespace Effect {

void OutputAudioEffect::mixAudio(Render::RenderObject& object, Media::AudioBlockBuffer& target,
                                 const Media::AudioBlockBuffer& source)
{
    Render::mixAudio(Render::RenderAudioObject::from(object), target, source);
}

void OutputAudioEffect::outputLentAudio(Render::RenderObject& object, Media::AudioBlockBuffer& target,
                                        const Media::AudioBlockRun& run)
{
    setGains(object);
    Render::mixAudio(Render::RenderAudioObject::from(object), target, run);
}

void OutputAudioEffect::mixBlock(Render::RenderObject& object, Media::AudioBlockBuffer& target,
                                 const std::unique_ptr<Media::AudioBlockBuffer>& block)
{
    // A missing block returns before setGains, so the object's gains stay as they were.
    if (!block)
        return;
    setGains(object);
    mixAudio(object, target, *block);
}

AudioOutput::AudioOutput() : EffectBase(Name, EffectType::Output, MediaType::Audio, MediaType::Audio, L"") {}

void AudioOutput::outputAudio(Render::RenderObject& object, Media::AudioBlockBuffer& target,
                              std::unique_ptr<Media::AudioBlockBuffer>& block)
{
    mixBlock(object, target, block);
}

void AudioOutput::setGains(Render::RenderObject& object)
{
    Render::RenderAudioObject& audio = Render::RenderAudioObject::from(object);
    const float v = static_cast<float>(volume.getValue(object) * 0.01);
    audio.leftGain *= v;
    audio.rightGain *= v;
    // At 25, p is 0.25: left is multiplied by 0.75, right is untouched.
    const double p = balance.getValue(object) * 0.01;
    if (p > 0)
        audio.leftGain *= static_cast<float>(1 - p);
    else if (p < 0)
        audio.rightGain *= static_cast<float>(1 + p);
}

} // namespace Effect
