/*
 * Two writers ask for a path and build one shared job, which encodes the scene's cursor frame as a
 * single PNG or JPEG. Each constructor declares its setting with a default, and attachConfig later
 * loads the stored value over it. createOutputFile copies the setting into the job, so a later
 * change in the settings leaves a job already made alone. The job's save then fetches the frame in
 * the pixel layout the encoder is told to expect.
 */
#include "io/output/image_file_save.h"

#include "core/failure.h"
#include "io/output/output_host.h"
#include "media/image_buffer.h"
#include "media/image_service.h"

#include <memory>

namespace Plugin {

using Platform::Gpu::Format;

namespace {
// The texts double as translation keys, so changing one also changes what is looked up in the
// language file.
const wchar_t* const PngWithAlpha = L"PNGファイル(透過付き)";
const wchar_t* const PngOpaque = L"PNGファイル(透過無し)";
const wchar_t* const QualityLabel = L"JPEG品質";
} // namespace

PngFileSave::PngFileSave()
{
    name = L"PNGファイル出力";
    // The NULs are appended as single characters because a literal with embedded NULs would be cut
    // at the first one when converted to a string.
    fileFilter = std::wstring(L"PNG File (*.png)") + L'\0' + L"*.png" + L'\0' + L'\0';
    capability = CapabilityVideo | CapabilitySetting;
    settings_.addInt("transparent", &transparent, 1);
}

std::shared_ptr<OutputFile> PngFileSave::createOutputFile()
{
    std::wstring path;
    if (!chooseFile(path))
        return nullptr;
    return std::make_shared<ImageFileSaveFile>(path, false, transparent != 0, 0);
}

void PngFileSave::showSetting()
{
    // The result is the position in this list, so the order of the items must match the tests
    // below; -1 fits neither and keeps the setting.
    const int chosen = OutputHost::get().showRadioMenu({{PngWithAlpha, transparent != 0}, {PngOpaque, transparent == 0}});
    if (chosen == 0)
        transparent = 1;
    else if (chosen == 1)
        transparent = 0;
}

std::wstring PngFileSave::getSettingText()
{
    return OutputHost::translate(OutputHost::Table::Menu, transparent ? PngWithAlpha : PngOpaque);
}

void PngFileSave::attachConfig(const char* sectionName) { settings_.attach(sectionName); }

JpgFileSave::JpgFileSave()
{
    name = L"JPEGファイル出力";
    fileFilter = std::wstring(L"JPEG File (*.jpg;*.jpeg)") + L'\0' + L"*.jpg;*.jpeg" + L'\0' + L'\0';
    capability = CapabilityVideo | CapabilitySetting;
    settings_.addInt("quality", &quality, 90);
}

std::shared_ptr<OutputFile> JpgFileSave::createOutputFile()
{
    std::wstring path;
    if (!chooseFile(path))
        return nullptr;
    // A stored quality outside 1..100 is passed on as it is.
    return std::make_shared<ImageFileSaveFile>(path, true, false, quality);
}

void JpgFileSave::showSetting()
{
    // The dialog edits a copy, so cancelling leaves quality as it was.
    int value = quality;
    if (OutputHost::get().inputInteger(panel ? panel->window : nullptr, name, QualityLabel, value, 1, 100))
        quality = value;
}

std::wstring JpgFileSave::getSettingText()
{
    return OutputHost::translate(OutputHost::Table::Dialog, QualityLabel) + L":" + std::to_wstring(quality);
}

void JpgFileSave::attachConfig(const char* sectionName) { settings_.attach(sectionName); }

ImageFileSaveFile::ImageFileSaveFile(const std::wstring& fileName, bool jpeg, bool transparent, int quality)
    : OutputFile(fileName, false), jpeg(jpeg), transparent(transparent), quality(quality)
{
}

bool ImageFileSaveFile::save()
{
    // JPEG takes the layout without alpha whatever transparent says.
    const Format format = !jpeg && transparent ? Format::B8G8R8A8Unorm : Format::B8G8R8X8Unorm;
    progress.total = 1; // the cursor's frame alone
    auto frame = getVideoFrame(scene.cursorFrame, format, false);
    if (!frame)
        return false;
    // Tested after the frame is fetched, so a cut made meanwhile still counts; true keeps the job
    // from being marked as failed.
    if (discard)
        return true; // the program ends on a signal: no file is written
    Media::ImageService* images = Media::ImageService::Get();
    // Holds a temporary service until save returns, since images is only a borrowed pointer.
    std::unique_ptr<Media::ImageService> own;
    if (!images) {
        own = std::make_unique<Media::ImageService>();
        images = own.get();
    }
    const Media::ImageFormat source =
        format == Format::B8G8R8A8Unorm ? Media::ImageFormat::Pixel32bppPBGRA : Media::ImageFormat::Pixel32bppBGR;
    Media::ImageFormat container = jpeg ? Media::ImageFormat::ContainerJpeg : Media::ImageFormat::ContainerPng;
    const wchar_t* const optionNames[] = {L"ImageQuality"};
    // Quality 90 becomes 0.9; the cast comes first because integer division would give 0 for
    // anything from 1 to 99.
    const float optionValues[] = {float(quality) / 100.0f};
    images->saveToFile(fileName.c_str(), frame->data(), frame->width, frame->height, frame->pitch, source, container,
                       jpeg ? optionNames : nullptr, jpeg ? optionValues : nullptr);
    return true;
}

} // namespace Plugin
