#pragma once
// Sound lent instead of copied. An input that can give its frame's samples as
// a run of a block kept elsewhere (a file read at its own rate and speed 1,
// from the audio cache), and an output that mixes such a run as it mixes a
// block: the audio render pairs them for objects without audio filters, so
// the samples are mixed where they lie. Effects take these on beside
// EffectBase and answer EffectBase::audioLender / lentAudioMixer with
// themselves; the render finds them through those.
#include "media/audio_block_run.h"

namespace Media { class AudioBlockBuffer; }
namespace Render { class RenderObject; }

namespace Effect {

class AudioLender {
public:
    // The samples inputAudio would give, lent; an empty run where they cannot
    // be (the render then asks inputAudio). Either way it first starts the
    // loads preInputAudio starts: the render calls this in its place.
    virtual Media::AudioBlockRun lendAudio(Render::RenderObject& object) = 0;

protected:
    ~AudioLender() = default;
};

class LentAudioMixer {
public:
    // Mixes the run into the target exactly as outputAudio mixes a block of
    // the same samples.
    virtual void outputLentAudio(Render::RenderObject& object, Media::AudioBlockBuffer& target,
                                 const Media::AudioBlockRun& run) = 0;

protected:
    ~LentAudioMixer() = default;
};

} // namespace Effect
