#pragma once
// The sounding outputs: 音声再生 mixes a sound object's block into the frame's
// block with its volume and left/right balance; 映像再生 (a movie's output,
// see basic_output.h) adds its sound with a volume only. Both mix through
// OutputAudioEffect, which also applies an enclosing group audio control's gains.
#include "effect/effect_base.h"
#include "effect/effect_item_number.h"
#include "effect/lent_audio.h"

namespace Effect {

class OutputAudioEffect : public LentAudioMixer {
public:
    // Adds the source into the destination with the render object's channel
    // gains (and its group audio control's): exactly the smaller sample count
    // of the two, additive, without clipping. A mono source feeds both sides; a
    // mono destination takes both.
    static void mixAudio(Render::RenderObject& object, Media::AudioBlockBuffer& target,
                         const Media::AudioBlockBuffer& source);

    // The output's gains, then the lent samples' mix.
    void outputLentAudio(Render::RenderObject& object, Media::AudioBlockBuffer& target,
                         const Media::AudioBlockRun& run) final;

protected:
    ~OutputAudioEffect() = default;
    // Multiplies the render object's channel gains by the output's own.
    virtual void setGains(Render::RenderObject& object) = 0;
    // outputAudio's body: the output's gains, then the block's mix.
    void mixBlock(Render::RenderObject& object, Media::AudioBlockBuffer& target,
                  const std::unique_ptr<Media::AudioBlockBuffer>& block);
};

class AudioOutput : public EffectBase, public OutputAudioEffect {
public:
    static constexpr wchar_t Name[] = L"音声再生";
    AudioOutput();
    std::shared_ptr<EffectBase> create() override { return std::make_shared<AudioOutput>(); }

    // Gains x 音量 / 100, the balance's far side x (1 - |左右| / 100), then the mix.
    void outputAudio(Render::RenderObject& object, Media::AudioBlockBuffer& target,
                     std::unique_ptr<Media::AudioBlockBuffer>& block) override;
    LentAudioMixer* lentAudioMixer() override { return this; }

    EffectItemNumber volume{items, L"音量", 100, 0, 1000, 0.01};
    EffectItemNumber balance{items, L"左右", 0, -100, 100, 0.01};

private:
    void setGains(Render::RenderObject& object) override;
};

} // namespace Effect
