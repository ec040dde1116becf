#pragma once
// An effect a file names that the registry does not hold: a script the user
// did not allow, or one renamed or removed since the file was written. The
// object keeps it where the file put it, as the file wrote it: its name and
// every line of its section, byte for byte, so that a save writes it back
// unchanged and it comes to life again once its script is back. It runs
// nothing: the object is drawn and sounds as without it. It has no items; the
// three flags are read into the effect's own, so that its panel can switch them.
#include "effect/effect_base.h"

#include <string>
#include <utility>
#include <vector>

namespace Effect {

class KeptEffect final : public EffectBase {
public:
    // The place the chain gives it: its type and media (EffectType, MediaType).
    KeptEffect(std::string storedName, uint8_t effectType, uint8_t mediaType, uint8_t objectMediaType);

    // Reads the section: the flags into the effect's own, every other line
    // kept as it stands (EffectBase::saveIniSectionParameter writes them back).
    void keepSection(const System::IniFile::SectionRef& section);

    // A copy: the same name, place, lines and flags.
    std::shared_ptr<KeptEffect> copy() const;
    std::shared_ptr<EffectBase> create() override;

    // Nothing runs: no picture or sound of its own, what comes in goes on unchanged.
    std::unique_ptr<Media::ResourceBuffer> inputVideo(Render::RenderObject& object) override;
    void outputVideo(Render::RenderObject& object, Media::RenderBuffer& target,
                     std::unique_ptr<Media::ResourceBuffer>& picture) override;
    Render::RenderObject::DrawState getOutputView(Render::RenderObject& object) override;
    std::unique_ptr<Media::ResourceBuffer> filterVideo(Render::RenderObject& object,
                                                       std::unique_ptr<Media::ResourceBuffer> picture) override;
    std::unique_ptr<Media::AudioBlockBuffer> inputAudio(Render::RenderObject& object) override;
    void outputAudio(Render::RenderObject& object, Media::AudioBlockBuffer& target,
                     std::unique_ptr<Media::AudioBlockBuffer>& block) override;
    std::unique_ptr<Media::AudioBlockBuffer> filterAudio(Render::RenderObject& object,
                                                         std::unique_ptr<Media::AudioBlockBuffer> block) override;
    EffectItemLayerRange* getLayerRange() override;
    double getWaveformPosition(Render::RenderObject& object) override;
    bool anchorEvent(Anchor::AnchorEvent& event) override;

    // The "effect.name" value as the file held it (UTF-8 bytes).
    const std::string storedName;
    // The section's other lines in file order: key and value as read.
    std::vector<std::pair<std::string, std::string>> lines;

private:
    std::wstring shownName_;
};

} // namespace Effect
