/*
 * Finds the picture file a frame shows and turns it into a drawable buffer. getFileName picks the
 * name, from a folder scan that getSeries keeps under seriesMutex_ when the numbered series is on,
 * and the image cache supplies the picture. preInputVideo runs ahead of inputVideo: it starts the
 * preload and, for a render worker, leaves a PreparedPicture in object.prepared. inputVideo takes
 * that one if it is finished and of the same name, and otherwise makes the buffer itself. Item
 * events drop the scan, so the next frame lists the folder again.
 */
#include "effects/objects/image_load.h"

#include "core/expressions.h"
#include "core/file_name.h"
#include "core/object_reads.h"
#include "core/text.h"
#include "effect/item_control.h"
#include "effect/movement.h"
#include "effects/objects/source_ui.h"
#include "io/input/input_file.h"
#include "io/input/input_plugin.h"
#include "io/input/input_service.h"
#include "media/image_buffer.h"
#include "media/resource_buffer.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "render/cache/image_cache.h"
#include "render/prepared_input.h"
#include "render/render_object.h"
#include "render/render_video_worker.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace Effect {

namespace {

// The pointer leads into the input service's own string, so it holds as long as that string is
// neither changed nor destroyed. Without a service the filter is empty.
const wchar_t* imageFilter()
{
    Plugin::InputService* input = Plugin::InputService::Get();
    return input ? input->imageFilter.c_str() : L"";
}

// Null when there is no input service, the path is empty or the service gives no file, so callers
// can use the result as their test for a readable picture.
std::shared_ptr<Plugin::InputFile> openForVideo(const std::wstring& path)
{
    Plugin::InputService* input = Plugin::InputService::Get();
    return input && !path.empty() ? input->getInputFile(path, Plugin::InputService::TypeVideo) : nullptr;
}

} // namespace

ImageLoad::ImageLoad()
    : EffectBase(Name, EffectType::Input, MediaType::Video, MediaType::Video, L""),
      file(items, L"ファイル", imageFilter())
{
    file.notify = true;
    sequence.notify = true;
    number.visible = false;
}

// Drops this object's reference alone: a thread that already got the old series from getSeries
// keeps it alive and finishes its frame with it.
void ImageLoad::resetSeries()
{
    std::lock_guard lock(seriesMutex_);
    series_.reset();
}

std::shared_ptr<const ImageLoad::Series> ImageLoad::getSeries()
{
    // The lock is held through the whole scan, so threads that ask at the same time wait and share
    // one listing instead of each reading the folder.
    std::lock_guard lock(seriesMutex_);
    if (series_)
        return series_;
    auto series = std::make_shared<Series>();
    const std::wstring path = file.path;
    System::Expressions::NumberedFileName chosen;
    if (sequence.value && System::Expressions::numberedFileName(path, chosen)) {
        try {
            series->prefix = chosen.prefix;
            series->suffix = chosen.suffix;
            // The chosen file's number is the lower end of the series: with "img0005.png" chosen,
            // firstNumber is 5 and files numbered 0 to 4 are skipped below. Digits too long for an
            // int make stoi throw, which the handler turns into an empty series.
            series->firstNumber = series->lastNumber = std::stoi(std::wstring(chosen.digits));
            std::wstring pattern = series->prefix + L"*" + series->suffix;
            System::FileName::expandVariable(pattern);
            // The names found split as the chosen path did, in its folder: a
            // name of digits alone keeps them all, and one of another series
            // the pattern also matches ("img_b03.png" beside "img0001.png") is
            // not taken for this one's.
            const size_t slash = series->prefix.find_last_of(L"/\\");
            const std::wstring folder = slash == std::wstring::npos ? L"" : series->prefix.substr(0, slash + 1);
            for (const auto& found : System::FileName::findFiles(pattern, nullptr)) {
                const std::wstring candidate = folder + found.path;
                System::Expressions::NumberedFileName name;
                if (!System::Expressions::numberedFileName(candidate, name) || name.prefix != series->prefix ||
                    name.suffix != series->suffix)
                    continue;
                const std::wstring digits(name.digits);
                const int n = std::stoi(digits);
                if (n < series->firstNumber)
                    continue;
                series->lastNumber = std::max(series->lastNumber, n);
                // The digits are kept as written because getFileName rebuilds the name from them;
                // the number 7 alone could not tell "0007" from "007".
                series->files.emplace(n, digits); // the first name listed for a number stays
            }
        } catch (const std::exception&) {
            // A number out of range or a failed listing: the chosen file alone.
            series->firstNumber = series->lastNumber = 0;
            series->files.clear();
        }
    }
    series_ = std::move(series);
    return series_;
}

std::wstring ImageLoad::getFileName(Render::RenderObject& object)
{
    std::shared_ptr<const Series> series = getSeries();
    // An empty list means that the series is off, the name holds no number or the scan failed. The
    // chosen file is shown in each of these cases.
    if (series->files.empty())
        return file.path;
    int a;
    // A number item that stands still at 0 means "count by frame", so the count starts at 0 on the
    // object's first frame. A movement, or a still value other than 0, picks the file by the item
    // instead.
    if (number.movement != NoMove::instance || number.getIndexValue(0) != 0)
        a = static_cast<int>(std::lround(number.getValue(object)));
    else
        a = object.frame - (object.object ? object.object->start : 0);
    // A gap shows the nearest lower file. With files 5, 6 and 8, a = 7 finds nothing at 7 and
    // takes 6, a = 2 is raised to 5, and a = 20 is held at 8. If nothing is listed down to
    // firstNumber, the chosen path is returned.
    for (int i = std::clamp(a, series->firstNumber, series->lastNumber); i >= series->firstNumber; --i) {
        auto found = series->files.find(i);
        if (found != series->files.end())
            return series->prefix + found->second + series->suffix;
    }
    return file.path;
}

namespace {
// The picture of the file a frame shows, made ready for drawing before the
// object is drawn: its upload needs nothing of the project.
class PreparedPicture : public Render::PreparedInput {
public:
    PreparedPicture(Cache::ImageCache& cache, std::wstring name, Render::RenderVideoWorker* worker)
        : name(std::move(name)), cache_(cache), worker_(worker)
    {
    }
    void prepare() override
    {
        std::shared_ptr<Media::ImageBuffer> image = cache_.getImage(name);
        // The previous object's picture goes first, as in inputVideo.
        if (image && worker_)
            worker_->spareImage.reset();
        const int automatic[2] = {0, 0};
        picture = Media::ResourceBuffer::createFromImage(image, automatic);
        // Set whatever createFromImage gave, so inputVideo accepts a null picture too and does not
        // read the file a second time.
        done = true;
    }

    const std::wstring name;
    std::unique_ptr<Media::ResourceBuffer> picture;
    bool done = false;

private:
    Cache::ImageCache& cache_;
    Render::RenderVideoWorker* worker_;
};
} // namespace

std::unique_ptr<Media::ResourceBuffer> ImageLoad::inputVideo(Render::RenderObject& object)
{
    if (file.path.empty() || !cacheService || !cacheService->imageCache)
        return nullptr;
    const std::wstring name = getFileName(object);
    // Made ready before the object's drawing or read now, the picture is the file's.
    System::ObjectReads::file(name);
    // The prepared object may be absent, of another kind, unfinished or made for another name, and
    // each of these falls through to the direct read. Its picture is moved out and the holder
    // reset, so it serves one call; a further call goes through the cache.
    if (auto* prepared = dynamic_cast<PreparedPicture*>(object.prepared.get());
        prepared && prepared->done && prepared->name == name) {
        std::unique_ptr<Media::ResourceBuffer> picture = std::move(prepared->picture);
        object.prepared.reset();
        return picture;
    }
    std::shared_ptr<Media::ImageBuffer> image = cacheService->imageCache->getImage(name);
    // The previous object's picture is not read here: it goes before this
    // one is made, so that two large pictures are not held at once.
    if (image && object.videoWorker)
        object.videoWorker->spareImage.reset();
    const int automatic[2] = {0, 0};
    return Media::ResourceBuffer::createFromImage(image, automatic);
}

void ImageLoad::preInputVideo(Render::RenderObject& object)
{
    if (file.path.empty() || !cacheService || !cacheService->imageCache)
        return;
    std::wstring name = getFileName(object);
    // The preload has to come before the PreparedPicture is made, because the name is moved into
    // that object.
    cacheService->imageCache->preloadImage(name, object.resourceCache);
    // Frames drawn by the render workers upload the picture before the
    // object's drawing (scripts' own objects draw as they go).
    if (object.videoWorker)
        object.prepared = std::make_shared<PreparedPicture>(*cacheService->imageCache, std::move(name), object.videoWorker);
}

// With a file chosen, the result points into file.path behind its last slash, so it goes stale as
// soon as the path changes. A path without a slash is returned whole.
const wchar_t* ImageLoad::getName()
{
    if (file.path.empty())
        return translatedEffectText(name);
    const size_t slash = file.path.find_last_of(L"\\/");
    return file.path.c_str() + (slash == std::wstring::npos ? 0 : slash + 1);
}

bool ImageLoad::itemEvent(ItemEvent& event)
{
    switch (event.code) {
    case ItemEvent::FileSet: {
        resetSeries();
        // A null payload clears the path. The file is not opened here to test it, unlike a change
        // made through the file item below.
        std::wstring path = event.payload ? static_cast<const wchar_t*>(event.payload) : L"";
        System::FileName::expandVariable(path);
        file.path = path;
        return true;
    }
    case ItemEvent::ItemChanged: {
        // Done for a change of any item, since the path and the series switch both decide what the
        // scan finds.
        resetSeries();
        const auto* item = static_cast<const EffectItem*>(event.payload);
        if (item == &sequence) {
            // Switching the series shows or hides the number item (see updateItemState), so the
            // setting list has to be rebuilt and not just its values redrawn.
            if (event.update) {
                event.update->updateSettingList = true;
                event.update->updateTimeSetting = true;
                event.update->updateColorSetting = true;
                event.update->updateTextSetting = true;
            }
            return true;
        }
        // An empty path does not open either, so it is refused like an unreadable file.
        if (item == &file) {
            if (openForVideo(file.path))
                return true;
            SourceUi::refuseFile(event, file);
            return false;
        }
        return false;
    }
    case ItemEvent::ToolTip: {
        if (file.path.empty())
            return false;
        std::wstring text = file.path;
        // A file that does not open still gets a tip, with its path alone.
        if (std::shared_ptr<Plugin::InputFile> opened = openForVideo(file.path)) {
            wchar_t line[64];
            System::formatWide(line, 64, L"\nImage: %d x %d \n", opened->width, opened->height);
            text += line;
            text += L"Plugin: ";
            if (opened->reader)
                text += opened->reader->name;
        }
        SourceUi::showToolTip(text);
        return true;
    }
    default: return false;
    }
}

// Decided by opening the file and not by its extension, so a call can cost a file access.
bool ImageLoad::isSupportedFile(const wchar_t* path) { return path && openForVideo(path) != nullptr; }

void ImageLoad::updateItemState() { number.visible = sequence.value; }

void ImageLoad::bindItemControl(Component::ItemControlPanel& panel) { panel.bindInformation(file, *this); }

} // namespace Effect
