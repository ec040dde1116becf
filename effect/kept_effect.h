#pragma once
// An effect a file names that the registry does not hold: a script the user
// did not allow, or one renamed or removed since the file was written. The
// object keeps it where the file put it, as the file wrote it: its name and
// every line of its section, byte for byte, so that a save writes it back
// unchanged and it comes to life again once its script is back. It runs
// nothing: the object is drawn and sounds as without it. It has no items; the
// three flags are read into the effect's own, so that its panel can switch them.
//
// Its number lines keep their meaning through edits of the object's sections
// (a split, a trim, a join, a mid-point added or removed): a line of the form
// values "," movement "," flags ["|" parameters ["|" curve]] is read by the
// live number item's own reader (values as strtod takes them: spaces, signs,
// points at either end, exponents) and changed as the live item would be.
// A line whose values are all written with the same decimals is held at the
// step that writes them so (the item rounds each point an edit computes to
// it), so that once its script is back the live item that wrote the line
// holds what its own edits would have given; values of different decimals,
// which no one step writes, are held as written and the edits' points to nine
// decimals at most, which the live item rounds to its step when it reads
// them. A number line of a form that cannot follow such an edit (a movement
// the registry does not hold, a value no 32-bit unit holds: not finite, or
// past 2^31) makes the object refuse them while it holds one. A value an
// edit would compute between a line's points (a split or a new mid-point
// where the line changes) is refused by the commands as long as the script
// is missing: the step and range the live item would hold it at are the
// script's (numberLineMovingIn).
#include "effect/effect_base.h"
#include "effect/effect_item_number.h"

#include <memory>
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

    using Lines = std::vector<std::pair<std::string, std::string>>;
    // The section's other lines in file order: key and value as read (number
    // lines as the edits of the object's sections left them).
    const Lines& storedLines() const { return lines_; }
    // Replaces the lines (an undo); the number items are read again when next asked for.
    void setLines(Lines lines);

    // Whether the value is a number line: values, a movement (registered or
    // gone) and flags, as a number item reads them. Whether it is code depends
    // on the item its script gives it, so it is asked about once it has one.
    static bool isNumberLine(const std::string& value);
    // Whether the value is a number line the live item's reader takes (its
    // values perhaps only in part, as strtod reads "5e1x"): the lines that
    // follow the edits of the sections.
    static bool followsEdits(const std::string& value);
    // The key of the first number line whose form is not known; empty when none.
    std::string unknownNumberLine() const;
    // The key of the first number line, its items sized for pointCount
    // section points, that a split or a new mid-point inside the section
    // would give a value of its own: one whose values at the section's ends
    // differ, or whose value there (`there`, when given: a mid-point takes
    // its movement's value) is not theirs. What the live item holds then
    // hangs on its step and range, which only its script knows; empty when
    // none.
    std::string numberLineMovingIn(int pointCount, int section, const EffectItemNumber::SplitMap* there = nullptr);
    // The number lines as number items sized for pointCount section points,
    // as the live effect's items are when the file is read; the same items
    // until the lines are replaced. storeNumbers writes their changes back.
    const std::vector<EffectItemNumber*>& numberItems(int pointCount);
    // Writes each number item that changed into its line.
    void storeNumbers();

    // The "effect.name" value as the file held it (UTF-8 bytes).
    const std::string storedName;

private:
    struct Numbers;
    Lines lines_;
    std::shared_ptr<Numbers> numbers_;
    std::wstring shownName_;
};

// Calls f(item) for every number item of the effect: its own, or a kept
// effect's number lines sized for pointCount section points.
template <class F>
void forEachNumberItem(EffectBase& effect, int pointCount, F&& f)
{
    if (auto* kept = dynamic_cast<KeptEffect*>(&effect)) {
        for (EffectItemNumber* number : kept->numberItems(pointCount))
            f(*number);
        return;
    }
    for (EffectItem* item : effect.items)
        if (auto* number = dynamic_cast<EffectItemNumber*>(item))
            f(*number);
}

// Whether the effect holds a number value of unknown form, which edits of the
// object's sections would leave at the old points: a kept effect's number line
// of unknown form, or a value a number item could not take (its movement's
// script is refused or gone).
bool holdsUnknownNumber(const EffectBase& effect);
// The name of the first such value (its line's key or its item's name).
std::wstring unknownNumberName(const EffectBase& effect);

} // namespace Effect
