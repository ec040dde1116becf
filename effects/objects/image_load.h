#pragma once
// 画像ファイル: the object source of a still image, or with "連番ファイル" of a
// numbered series of files (prefix, number, extension) of which each frame
// shows the file of its number, or of "表示番号".
#include "effect/effect_base.h"
#include "effect/effect_item_file.h"
#include "effect/effect_item_number.h"
#include "effect/effect_item_simple.h"
#include "platform/os/waits.h"
#include "render/cache/cache_service.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace Effect {

class ImageLoad : public EffectBase, public Cache::CacheInstance {
public:
    static constexpr wchar_t Name[] = L"画像ファイル";
    ImageLoad();
    std::shared_ptr<EffectBase> create() override { return std::make_shared<ImageLoad>(); }

    std::unique_ptr<Media::ResourceBuffer> inputVideo(Render::RenderObject& object) override;
    // The file's picture (the image cache tells the object's record which file).
    bool resultFollowsValues() const override { return true; }
    void preInputVideo(Render::RenderObject& object) override;
    const wchar_t* getName() override;
    bool itemEvent(ItemEvent& event) override;
    bool isSupportedFile(const wchar_t* path) override;
    void updateItemState() override;
    // The file control shows the information.
    void bindItemControl(Component::ItemControlPanel& panel) override;

    // The numbered files of the chosen file's folder: number -> its digits as
    // written. Scanned once per item event, then shared read-only.
    struct Series {
        int firstNumber = 0;
        int lastNumber = 0;
        std::wstring prefix, suffix;
        std::unordered_map<int, std::wstring> files;
    };
    // The series (scanned when out of date); never null. The chosen path and
    // the files found split as numbered file names (core/expressions.h).
    std::shared_ptr<const Series> getSeries();
    // The file a render object shows.
    std::wstring getFileName(Render::RenderObject& object);

    EffectItemFile file;
    EffectItemNumber number{items, L"表示番号", 0, 0, 10000, 1};
    EffectItemCheck sequence{items, L"連番ファイル", false};

private:
    void resetSeries();
    Platform::Os::Mutex seriesMutex_{"a numbered picture series' scan (Effect::ImageLoad::seriesMutex_)"};
    std::shared_ptr<const Series> series_; // null: to be scanned
};

} // namespace Effect
